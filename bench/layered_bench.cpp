// Benchmark of the layered schedule against flooding: one decoding iteration
// of belief propagation, extended min-sum and min-max on each schedule, on
// one thread, on a regular (3,6) code over GF(q). Read the ratio
// layered / flooding of the times of one run.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "bench/decoder_case.h"

namespace {

// The decoders measured, by index; each on both schedules.
const char* const LAYERED_DECODERS[] = {"bp", "ems:16:0.5", "minmax:16"};

// Times one iteration of `s`. The messages start again from the channel
// every 8 iterations, so that the decoder works on undecided messages
// throughout.
void TimeIterations(benchmark::State& state, decoder_case& s) {
  int since_start = 0;
  for (auto _ : state) {
    if (++since_start == 8) {
      state.PauseTiming();
      s.run->InitializeMessages();
      since_start = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(s.Iterate());
  }
}

// Arguments: decoder index, 1 for layered or 0 for flooding, q, N.
void BM_ScheduleIteration(benchmark::State& state) {
  const char* decoder = LAYERED_DECODERS[state.range(0)];
  const bool layered = state.range(1) != 0;
  const int q = static_cast<int>(state.range(2));
  decoder_case s(RegularCodeText(q), q, static_cast<int>(state.range(3)), decoder, layered);
  TimeIterations(state, s);
  state.SetLabel(std::string(decoder) + (layered ? " layered" : " flooding"));
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(s.code->graph.E, benchmark::Counter::kIsIterationInvariantRate);
}

void ScheduleArguments(benchmark::internal::Benchmark* b) {
  for (int q : {16, 64}) {
    for (int d = 0; d < 3; ++d) {
      for (int layered : {0, 1}) {
        b->Args({d, layered, q, 50000});
      }
    }
  }
  // A graph whose messages stay in the caches, for where the time goes.
  for (int layered : {0, 1}) {
    b->Args({0, layered, 16, 2000});
    b->Args({0, layered, 64, 2000});
  }
}
BENCHMARK(BM_ScheduleIteration)->Apply(ScheduleArguments)->Unit(benchmark::kMillisecond);

// Layered bp through the AVX2 build of the pass, beside the fastest build
// above (the AVX-512 one where the processor has it). Arguments: q, N.
void BM_LayeredAvx2Iteration(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  decoder_case s(RegularCodeText(q), q, static_cast<int>(state.range(1)), "bp", true,
                 kernel_set::avx2);
  TimeIterations(state, s);
  state.SetLabel("bp layered avx2");
}
BENCHMARK(BM_LayeredAvx2Iteration)
    ->ArgsProduct({{16, 64}, {50000, 2000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
