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
#include "code/ldpc_code.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "decoder/decoder.h"
#include "decoder/decoding_run.h"
#include "fuzz/harness.h"
#include "gf/gfq.h"

namespace {

constexpr int BLOCK_LENGTH = 40;
constexpr int ITERATIONS = 3;
// Larger graphs only measure the fuzzer's memory limit.
constexpr double MAX_PLANNED_EDGES = 1 << 20;

// Planned edges floor(N / SL), as the graph construction plans them.
bool PlanFits(const LDPC_Code& code) {
  return std::floor(BLOCK_LENGTH / code.ensemble.SumLambdaOverDegree()) <= MAX_PLANNED_EDGES;
}

// The rates are not looked at; only faults and crashes count.
class silent_observer : public decode_observer {
 public:
  void InitialRate(double) override {}
  void Iteration(int, double) override {}
};

std::unique_ptr<Channel> MakeChannel(bool binary_symmetric) {
  if (binary_symmetric) {
    return MakeBinarySymmetricChannel(0.05);
  }
  return MakeGaussianChannel(2.0);
}

void ReadBuildAndDecode(const std::string& text, bool binary_symmetric) {
  std::istringstream in(text);
  LDPC_Code code(in);
  if (!PlanFits(code)) {
    return;
  }
  std::unique_ptr<Channel> channel = MakeChannel(binary_symmetric);
  channel->ProcessMapping(code.ensemble.symbol_mapping);
  channel->PrintCapacity(code.ensemble.Rate());
  bp_decoder decoder;
  run_seeding clock;
  decoding_run run(code, *channel, decoder, clock);
  silent_observer observer;
  run.Run(run_plan{1, BLOCK_LENGTH, ITERATIONS}, observer);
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
