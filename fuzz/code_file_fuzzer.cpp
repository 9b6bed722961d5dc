// Fuzz target: a code description file is read, and when it is accepted a
// graph of a small block length is built and decoded for a few iterations on
// the Gaussian or the binary symmetric channel.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "channel/awgn_channel.h"
#include "channel/bsc_channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/random.h"
#include "fuzz/harness.h"
#include "gf/gfq.h"

namespace {

constexpr int BLOCK_LENGTH = 40;
constexpr int ITERATIONS = 3;
// Larger graphs only measure the fuzzer's memory limit.
constexpr double MAX_PLANNED_EDGES = 1 << 20;

// Planned edges floor(N / SL), as the graph construction plans them.
bool PlanFits(const LDPC_Code& code) {
  return std::floor(BLOCK_LENGTH / code.SumLambdaOverDegree()) <= MAX_PLANNED_EDGES;
}

std::unique_ptr<Channel> MakeChannel(bool binary_symmetric) {
  if (binary_symmetric) {
    auto channel = std::make_unique<BSC_Channel>();
    channel->channel_p = 0.05;
    return channel;
  }
  auto channel = std::make_unique<AWGN_Channel>();
  channel->noise_sigma = std::sqrt(1.0 / std::pow(10.0, 0.2));
  return channel;
}

void ReadBuildAndDecode(const std::string& text, bool binary_symmetric) {
  std::istringstream in(text);
  LDPC_Code code(in, BLOCK_LENGTH, nullptr);
  if (!PlanFits(code)) {
    return;
  }
  std::unique_ptr<Channel> channel = MakeChannel(binary_symmetric);
  code.channel = channel.get();
  channel->ProcessMapping(code);
  channel->PrintCapacity(code);
  code.GenerateGraph();
  real_vector inputs, outputs;
  code.GetChannelInputs(inputs);
  channel->SimulateOutputs(inputs, outputs);
  code.Init_Messages(outputs);
  code.Decode(ITERATIONS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PrepareHarness();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Every input starts from the same process state.
  GFq::q = -1;
  SeedGenerator(1);
  RunUntilFault([&] { ReadBuildAndDecode(text, size % 3 == 0); });
  return 0;
}
