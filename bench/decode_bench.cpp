// Benchmark of one belief-propagation iteration (check-node sweep,
// variable-node sweep with the rightbound error rate) on a regular (3,6) code
// of N symbols over GF(q), on one thread and on all, beside a memory bandwidth
// probe measured in the same run. Each iteration time is also given as a ratio
// to its floor: the two edge-message arrays read and written once,
// 4 * E * q * 8 bytes, at the probe's bandwidth for the same thread count.
// Short codes of the larger fields (a (2,4) code of 96 symbols, a (3,6) code
// of 30 over GF(4096)) give their edge updates per second and the time per
// edge over q * log2(q), the order of the transform's work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "channel/awgn_channel.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"
#include "decoder/decoding_run.h"

namespace {

int AllThreads() {
  return AvailableCpus();
}

// One received word on the code's graph, decoded by a decoder on `threads`
// threads.
struct received {
  received(int q, int block_length, int threads, int variable_degree)
      : in(RegularCodeText(q, variable_degree)) {
    report_buffer.to_stderr = 1;
    // The graph construction reseeds from the clock: fix it so every run of
    // the benchmark decodes the same word on the same graph.
    FixCalendarTime(1000000000);
    SeedGenerator(1);
    channel = AWGN_Channel(GaussianSigma(ModerateSnrDb(q)));
    code = std::make_unique<LDPC_Code>(in);
    channel.ProcessMapping(code->ensemble.symbol_mapping);
    decoder = std::make_unique<bp_decoder>(&PoolOf(threads));
    run = std::make_unique<decoding_run>(*code, channel, *decoder, seeding);
    // The graph construction writes its progress to the report stream.
    report.setstate(std::ios::badbit);
    run->BuildGraph(block_length);
    run->SendThroughChannel();
    run->InitializeMessages();
  }

  AWGN_Channel channel;
  std::istringstream in;
  run_seeding seeding;
  std::unique_ptr<LDPC_Code> code;
  std::unique_ptr<bp_decoder> decoder;
  std::unique_ptr<decoding_run> run;
};

// Arguments: q, N, threads (0: all), variable degree l of the (l, 2l) code.
void BM_DecodingIteration(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  const int threads = state.range(2) == 0 ? AllThreads() : static_cast<int>(state.range(2));
  received received(q, static_cast<int>(state.range(1)), threads, static_cast<int>(state.range(3)));
  bp_decoder& decoder = *received.decoder;
  double rate = 0;
  int since_start = 0;
  for (auto _ : state) {
    // Every few iterations back to the received word, so that the messages
    // stay those of a decoding in progress.
    if (++since_start == 8) {
      state.PauseTiming();
      received.run->InitializeMessages();
      since_start = 0;
      state.ResumeTiming();
    }
    decoder.CheckNodeSweep();
    rate = decoder.VariableNodeSweep();
    benchmark::DoNotOptimize(rate);
  }
  const int E = received.code->graph.E;
  state.counters["E"] = E;
  state.counters["q"] = q;
  state.counters["threads"] = threads;
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(E, benchmark::Counter::kIsIterationInvariantRate);
  // Seconds per edge update over q * log2(q), shown in nanoseconds.
  state.counters["ns_per_edge_qlogq"] = benchmark::Counter(
      static_cast<double>(E) * q * std::log2(q) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Read+write bandwidth: each thread copies its own share of a buffer far
// larger than the last-level cache. Argument: threads (0: all).
void BM_Bandwidth(benchmark::State& state) {
  const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
  constexpr std::size_t kBytes = std::size_t{512} << 20;
  std::vector<char> source(kBytes, 1);
  std::vector<char> target(kBytes, 2);
  thread_pool& pool = PoolOf(threads);
  const std::size_t share = kBytes / threads;
  auto copy = [&](int w) {
    std::memcpy(target.data() + w * share, source.data() + w * share, share);
  };
  for (auto _ : state) {
    pool.Run(copy);
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = threads;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(share * threads));
}

// Adds to every iteration benchmark its ratio to the floor, from the probe
// with the same thread count measured earlier in the run.
class floor_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> annotated = runs;
    for (Run& run : annotated) {
      const double threads = run.counters.count("threads") ? run.counters["threads"].value : 0;
      if (run.run_name.function_name == "BM_Bandwidth" && run.run_type == Run::RT_Iteration) {
        bandwidth_[threads] = run.counters["bytes_per_second"].value;
      }
      if (run.run_name.function_name == "BM_DecodingIteration" && bandwidth_.count(threads)) {
        const double bytes = 4.0 * run.counters["E"].value * run.counters["q"].value * 8.0;
        const double floor_seconds = bytes / bandwidth_[threads];
        const double seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        run.counters["floor_ms"] = floor_seconds * 1e3;
        run.counters["x_floor"] = seconds / floor_seconds;
      }
    }
    ConsoleReporter::ReportRuns(annotated);
  }

 private:
  std::map<double, double> bandwidth_;
};

void DecodingArguments(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 0}) {
    for (int q : {4, 16, 64}) {
      b->Args({q, 50000, threads, 3});
    }
  }
  // The larger fields on one thread: 358 MB and 717 MB of messages.
  for (int q : {128, 256}) {
    b->Args({q, 50000, 1, 3});
  }
  // Short codes, one thread.
  for (int q : {64, 256}) {
    b->Args({q, 96, 1, 2});
  }
  b->Args({64, 30, 1, 3});
  b->Args({4096, 30, 1, 3});
}

BENCHMARK(BM_Bandwidth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodingIteration)
    ->Apply(DecodingArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  floor_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
