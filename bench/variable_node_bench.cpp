// Benchmark of the variable-node sweep on one node of degree d over GF(q),
// its d edges leading to checks of degree 1: the cost of one update as the
// degree grows, plain products at low degrees, careful ones where plain
// products would leave the range of doubles, running products above the
// direct degree.
#include <benchmark/benchmark.h>

#include <vector>

#include "gf/gfq.h"
#include "tests/support/star_graph.h"

namespace {

// `share` of the probability on symbol 0, the rest spread evenly, scaled to
// sum to `total`.
std::vector<double> Leaning(int q, double share, double total) {
  std::vector<double> m(q, total * (1 - share) / (q - 1));
  m[0] = total * share;
  return m;
}

// Arguments: q, degree.
void BM_VariableNodeUpdate(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  const int d = static_cast<int>(state.range(1));
  GFq::Initialize(q);
  star_decoder star(std::vector<int>(d, 1), false);
  star.Set(star.decoder().ChannelMessage(0), Leaning(q, 0.6, 1.0));
  for (int i = 0; i < d; ++i) {
    star.Set(star.decoder().Leftbound(i), Leaning(q, 0.3, q));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(star.decoder().VariableNodeSweep());
  }
  state.counters["edges_per_s"] =
      benchmark::Counter(d, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_VariableNodeUpdate)
    ->ArgsProduct({{4, 64}, {3, 30, 100, 300, 1000, 3000, 10000, 40000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
