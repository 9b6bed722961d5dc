// Benchmark of one density-evolution iteration (check half and variable half
// over a population of P messages) beside one simulator iteration over a
// graph of the same (3,6) ensemble with E = P edges, over GF(q), on one
// thread and on all. The reporter adds, in the same run, the ratio of the two
// (x_simulator) and the ratio of their speed-ups at all threads
// (speedup_vs_simulator: the DE speed-up divided by the simulator's). With
// --benchmark_repetitions the medians are compared.
// Initial messages are made before the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "channel/awgn_channel.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "common/thread_pool.h"
#include "de/density_evolution.h"
#include "decoder/decoder.h"
#include "decoder/decoding_run.h"

namespace {

constexpr int POPULATION = 99999;  // E of a (3,6) graph of 33333 symbols

int ThreadsOf(benchmark::State& state) {
  return state.range(1) == 0 ? AvailableCpus() : static_cast<int>(state.range(1));
}

struct code_and_channel {
  explicit code_and_channel(int q) : in(RegularCodeText(q)) {
    report_buffer.to_stderr = 1;
    FixCalendarTime(1000000000);
    SeedGenerator(1);
    channel = AWGN_Channel(GaussianSigma(ModerateSnrDb(q)));
    code = std::make_unique<LDPC_Code>(in);
    channel.ProcessMapping(code->ensemble.symbol_mapping);
  }
  AWGN_Channel channel;
  std::istringstream in;
  std::unique_ptr<LDPC_Code> code;
};

void Count(benchmark::State& state, int q, int threads, long long edges) {
  state.counters["q"] = q;
  state.counters["threads"] = threads;
  state.counters["edges"] = static_cast<double>(edges);
}

// Arguments: q, threads (0: all).
void BM_SimulatorIteration(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  const int threads = ThreadsOf(state);
  code_and_channel c(q);
  bp_decoder decoder(&PoolOf(threads));
  run_seeding seeding;
  decoding_run run(*c.code, c.channel, decoder, seeding);
  report.setstate(std::ios::badbit);
  run.BuildGraph(POPULATION / 3);
  report.clear();
  run.SendThroughChannel();
  run.InitializeMessages();
  int since_start = 0;
  for (auto _ : state) {
    if (++since_start == 8) {
      state.PauseTiming();
      run.InitializeMessages();
      since_start = 0;
      state.ResumeTiming();
    }
    decoder.CheckNodeSweep();
    benchmark::DoNotOptimize(decoder.VariableNodeSweep());
  }
  Count(state, q, threads, c.code->graph.E);
}

// Arguments: q, threads (0: all).
void BM_DensityEvolutionIteration(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  const int threads = ThreadsOf(state);
  code_and_channel c(q);
  density_evolution de(c.code->ensemble, POPULATION, PoolOf(threads));
  de.MakeInitialMessages(c.channel, c.code->ensemble.symbol_mapping, 1);
  de.ResetToInitial();
  int iteration = 0;
  for (auto _ : state) {
    if (++iteration % 8 == 0) {
      state.PauseTiming();
      de.ResetToInitial();
      state.ResumeTiming();
    }
    de.CheckHalf(1, iteration);
    benchmark::DoNotOptimize(de.VariableHalf(1, iteration));
  }
  Count(state, q, threads, POPULATION);
}

// Adds the ratios measured in this run: each DE iteration against the
// simulator's at the same q and thread count, and at all threads the DE
// speed-up over its one-thread time divided by the simulator's.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> annotated = runs;
    for (Run& run : annotated) {
      // With repetitions the medians are compared.
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median"
                                            : run.repetitions > 1) {
        continue;
      }
      const std::pair<double, double> key = {run.counters["q"].value,
                                             run.counters["threads"].value};
      const double seconds = run.GetAdjustedRealTime();
      const std::string name = run.run_name.function_name;
      if (name == "BM_SimulatorIteration") {
        simulator_[key] = seconds;
      } else if (name == "BM_DensityEvolutionIteration") {
        de_[key] = seconds;
        if (simulator_.count(key)) {
          run.counters["x_simulator"] = seconds / simulator_[key];
        }
        const std::pair<double, double> one = {key.first, 1.0};
        if (key.second > 1 && de_.count(one) && simulator_.count(one) && simulator_.count(key)) {
          const double de_speedup = de_[one] / seconds;
          const double simulator_speedup = simulator_[one] / simulator_[key];
          run.counters["de_speedup"] = de_speedup;
          run.counters["simulator_speedup"] = simulator_speedup;
          run.counters["speedup_vs_simulator"] = de_speedup / simulator_speedup;
        }
      }
    }
    ConsoleReporter::ReportRuns(annotated);
  }

 private:
  std::map<std::pair<double, double>, double> simulator_;
  std::map<std::pair<double, double>, double> de_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  // Arguments q, threads (0: all); the simulator and DE side by side, so that
  // each ratio compares runs made one after the other.
  for (int threads : {1, 0}) {
    for (int q : {4, 16, 64}) {
      benchmark::RegisterBenchmark("BM_SimulatorIteration", BM_SimulatorIteration)
          ->Args({q, threads})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark("BM_DensityEvolutionIteration", BM_DensityEvolutionIteration)
          ->Args({q, threads})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
