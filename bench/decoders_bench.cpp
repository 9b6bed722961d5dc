// Benchmark of one decoding iteration of each decoder on one thread, as edge
// updates per second: belief propagation (flooding, its own decoder; and
// layered), extended min-sum and min-max, on a regular (3,6) code of N
// symbols and on a (2,4) code of 96 symbols, over GF(q); and of the
// log-domain node updates alone, a degree-6 check node and a degree-3
// variable node on cut messages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/decoder_case.h"
#include "decoder/log_domain_updates.h"
#include "gf/galois_field.h"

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

// Many different nodes in turn, so that the branch predictors cannot learn
// one node's data.
constexpr int NODES = 512;

// Cut messages of nm distinct random symbols, ratios 0 then growing by
// random steps, and a fill above them.
struct cut_messages {
  cut_messages(int q, int nm, int count, std::mt19937& rng)
      : value(static_cast<std::size_t>(count) * nm),
        symbol(static_cast<std::size_t>(count) * nm),
        held(count, nm),
        fill(count) {
    std::exponential_distribution<double> step(2.0);
    std::vector<int> symbols(q);
    std::iota(symbols.begin(), symbols.end(), 0);
    for (int m = 0; m < count; ++m) {
      std::shuffle(symbols.begin(), symbols.end(), rng);
      double ratio = 0.0;
      for (int k = 0; k < nm; ++k) {
        value[static_cast<std::size_t>(m) * nm + k] = ratio;
        symbol[static_cast<std::size_t>(m) * nm + k] = symbols[k];
        ratio += step(rng);
      }
      fill[m] = ratio;
      lists.push_back({value.data() + static_cast<std::size_t>(m) * nm,
                       symbol.data() + static_cast<std::size_t>(m) * nm, &held[m], &fill[m]});
    }
  }
  std::vector<double> value;
  std::vector<int> symbol;
  std::vector<int> held;
  std::vector<double> fill;
  std::vector<truncated_message> lists;
};

// Arguments: q, nm, 0 for extended min-sum or 1 for min-max.
void BM_LogCheckNode(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  const int nm = static_cast<int>(state.range(1));
  constexpr int DEGREE = 6;
  const galois_field& field = galois_field::Current(q);
  std::mt19937 rng(5);
  cut_messages in(q, nm, NODES * DEGREE, rng);
  cut_messages out(q, nm, DEGREE, rng);
  std::vector<int> labels(NODES * DEGREE);
  std::uniform_int_distribution<int> label(1, q - 1);
  for (int& h : labels) {
    h = label(rng);
  }
  log_check_parameters p;
  p.rule = state.range(2) == 0 ? check_rule::min_sum : check_rule::min_max;
  p.nm = nm;
  log_check_workspace work;
  work.Reserve(field, nm, DEGREE);
  int node = 0;
  for (auto _ : state) {
    LogCheckNodeLists(p, DEGREE, in.lists.data() + node * DEGREE, labels.data() + node * DEGREE,
                      out.lists.data(), work);
    benchmark::DoNotOptimize(out.value.data());
    node = node + 1 == NODES ? 0 : node + 1;
  }
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(DEGREE, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LogCheckNode)
    ->Args({64, 16, 0})
    ->Args({64, 16, 1})
    ->Args({64, 32, 0})
    ->Args({256, 16, 0});

// Arguments: q, nm.
void BM_LogVariableNode(benchmark::State& state) {
  const int q = static_cast<int>(state.range(0));
  const int nm = static_cast<int>(state.range(1));
  constexpr int DEGREE = 3;
  std::mt19937 rng(7);
  cut_messages in(q, nm, NODES * DEGREE, rng);
  cut_messages out(q, nm, DEGREE, rng);
  std::vector<double> channel(static_cast<std::size_t>(NODES) * q);
  std::uniform_real_distribution<double> ratio(0.0, 12.0);
  for (double& r : channel) {
    r = ratio(rng);
  }
  log_variable_workspace work;
  work.Reserve(q, DEGREE);
  std::vector<smallest_record> records(DEGREE + 1);
  int node = 0;
  for (auto _ : state) {
    LogVariableNodeLists(q, nm, DEGREE, channel.data() + static_cast<std::size_t>(node) * q,
                         in.lists.data() + node * DEGREE, out.lists.data(), records.data(), work);
    benchmark::DoNotOptimize(out.value.data());
    node = node + 1 == NODES ? 0 : node + 1;
  }
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(DEGREE, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LogVariableNode)->Args({64, 16})->Args({256, 16})->Args({64, 32});

}  // namespace

BENCHMARK_MAIN();
