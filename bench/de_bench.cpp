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

#include "channel/awgn_channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "common/thread_pool.h"
#include "de/density_evolution.h"
#include "decoder/decoder.h"

namespace {

constexpr int POPULATION = 99999;  // E of a (3,6) graph of 33333 symbols

std::string RegularCodeText(int q) {
  std::ostringstream text;
  text << "l 3 1.0\nr 6 1.0\nm " << q;
  for (int s = 0; s < q; ++s) {
    text << ' ' << 2 * s - (q - 1);
  }
  text << '\n';
  return text.str();
}

// About 1.5 dB above the SNR at which the channel carries log2(q) / 2 bits.
double ModerateSnrDb(int q) {
  const double bits = std::log2(q) / 2;
  return 10 * std::log10(std::pow(2.0, 2 * bits) - 1) + 1.5;
}

thread_pool& PoolOf(int threads) {
  static std::map<int, std::unique_ptr<thread_pool>> pools;
  std::unique_ptr<thread_pool>& pool = pools[threads];
  if (!pool) {
    pool = std::make_unique<thread_pool>(threads);
  }
  return *pool;
}

int ThreadsOf(benchmark::State& state) {
  return state.range(1) == 0 ? AvailableCpus() : static_cast<int>(state.range(1));
}

struct code_and_channel {
  explicit code_and_channel(int q) : in(RegularCodeText(q)) {
    report_buffer.to_stderr = 1;
    FixCalendarTime(1000000000);
    SeedGenerator(1);
    channel.noise_sigma = std::sqrt(1 / std::pow(10.0, ModerateSnrDb(q) / 10));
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
  report.setstate(std::ios::badbit);
  run_seeding seeding;
  c.code->GenerateGraph(POPULATION / 3, seeding, [&](const graph_sizes& s) { decoder.Reserve(s); });
  report.clear();
  decoder.Attach(c.code->graph);
  real_vector inputs, outputs;
  GetChannelInputs(c.code->graph, c.code->ensemble.symbol_mapping, inputs);
  c.channel.SimulateOutputs(inputs, outputs);
  decoder.Init_Messages(c.channel, c.code->ensemble.symbol_mapping, outputs);
  int since_start = 0;
  for (auto _ : state) {
    if (++since_start == 8) {
      state.PauseTiming();
      decoder.Init_Messages(c.channel, c.code->ensemble.symbol_mapping, outputs);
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
