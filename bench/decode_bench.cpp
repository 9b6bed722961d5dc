// Benchmark of one belief-propagation iteration (check-node sweep,
// variable-node sweep, rightbound error rate) on a regular (3,6) code of
// 50000 symbols over GF(q), for q given as the benchmark argument.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "channel/awgn_channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/report.h"
#include "decoder/workspace.h"

namespace {

constexpr int kBlockLength = 50000;

// Code text: l 3, r 6 and q evenly spaced levels -(q-1), ..., q-1.
std::string RegularCodeText(int q) {
  std::ostringstream text;
  text << "l 3 1.0\nr 6 1.0\nm " << q;
  for (int s = 0; s < q; ++s) {
    text << ' ' << 2 * s - (q - 1);
  }
  text << '\n';
  return text.str();
}

// About 1.5 dB above the smallest SNR at which the channel carries the
// code's log2(q) / 2 bits per use: noisy, so messages are far from certain.
double ModerateSnrDb(int q) {
  const double bits = std::log2(q) / 2;
  return 10 * std::log10(std::pow(2.0, 2 * bits) - 1) + 1.5;
}

// One received word on the code's graph, with its initial messages kept so
// that every timed iteration starts from the same state.
struct Received {
  explicit Received(int q) : in(RegularCodeText(q)) {
    report_buffer.to_stderr = 1;
    // The graph construction reseeds from the clock: fix it so every run of
    // the benchmark decodes the same word on the same graph.
    FixCalendarTime(1000000000);
    SeedGenerator(1);
    channel.noise_sigma = std::sqrt(1 / std::pow(10.0, ModerateSnrDb(q) / 10));
    code = std::make_unique<LDPC_Code>(in, kBlockLength, &channel);
    channel.ProcessMapping(*code);
    code->GenerateGraph();
    code->GetChannelInputs(inputs);
    channel.SimulateOutputs(inputs, outputs);
    code->Init_Messages(outputs);
  }

  int LargestCheckDegree() const {
    int largest = 1;
    for (int i = 0; i < code->check_list.count; ++i) {
      largest = std::max(largest, code->check_list[i].degree);
    }
    return largest;
  }

  AWGN_Channel channel;
  std::istringstream in;
  std::unique_ptr<LDPC_Code> code;
  real_vector inputs;
  real_vector outputs;
};

void BM_DecodingIteration(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  Received received(q);
  LDPC_Code& code = *received.code;
  decoder_workspace workspace(received.LargestCheckDegree());
  double rate = 0;
  for (auto _ : state) {
    state.PauseTiming();
    code.Init_Messages(received.outputs);
    state.ResumeTiming();
    code.CheckNodeSweep(workspace);
    code.VariableNodeSweep(workspace);
    rate = code.RightboundSER();
    benchmark::DoNotOptimize(rate);
  }
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(code.graph.E, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["SER"] = rate;
}

BENCHMARK(BM_DecodingIteration)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
