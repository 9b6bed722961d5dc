// Benchmark of one decoding iteration of each decoder on one thread, as edge
// updates per second: belief propagation (flooding, its own decoder; and
// layered), extended min-sum and min-max, on a regular (3,6) code of N
// symbols and on a (2,4) code of 96 symbols, over GF(q).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "bench/decoder_case.h"

namespace {

// The decoders measured, by index.
const char* const DECODERS[] = {"bp", "bp-layered", "ems:16:0.5", "minmax:16", "ems:32:0.5"};

std::string CodeText(int q, bool regular_3_6) {
  if (regular_3_6) {
    return RegularCodeText(q);
  }
  std::string text = RegularCodeText(q);
  return "l 2 1.0\nr 4 1.0\n" + text.substr(text.find('m'));
}

// Arguments: decoder index, q, N, 1 for the (3,6) code or 0 for the (2,4) one.
void BM_DecoderIteration(benchmark::State& state) {
  const int q = static_cast<int>(state.range(1));
  const std::string name = DECODERS[state.range(0)];
  const bool layered = name == "bp-layered";
  decoder_case r(CodeText(q, state.range(3) != 0), q, static_cast<int>(state.range(2)),
                 layered ? "bp" : name.c_str(), layered);
  if (!r.valid) {
    state.SkipWithError("NM above q");
    return;
  }
  int since_start = 0;
  for (auto _ : state) {
    if (++since_start == 8) {
      state.PauseTiming();
      r.run->InitializeMessages();
      since_start = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(r.Iterate());
  }
  state.SetLabel(DECODERS[state.range(0)]);
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(r.code->graph.E, benchmark::Counter::kIsIterationInvariantRate);
}

void DecoderArguments(benchmark::internal::Benchmark* b) {
  for (int q : {16, 64, 256}) {
    for (int d = 0; d < 5; ++d) {
      b->Args({d, q, 50000, 1});
    }
  }
  for (int d = 0; d < 5; ++d) {
    b->Args({d, 64, 96, 0});
  }
}
BENCHMARK(BM_DecoderIteration)->Apply(DecoderArguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
