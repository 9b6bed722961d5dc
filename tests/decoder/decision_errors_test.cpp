// Tests of the decisions a run ends with and of their error counts.
#include "decoder/decision_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/random.h"
#include "gf/gfq.h"
#include "tests/support/star_graph.h"

namespace {

// One check node over GF(8) with labels 1, 2, 3 on variable nodes 0, 1, 2:
// the parity is x0 + 2 x1 + 3 x2.
TEST(decision_errors_test, counts_symbols_bits_and_unsatisfied_checks) {
  GFq::Initialize(8);
  const bipartite_graph star = StarGraph({1, 2, 3}, true);
  struct row {
    std::vector<symbol_value> decisions;
    long long symbols, bits, unsatisfied;
  };
  // 2 * 3 = 6 and 3 * 2 = 6 in GF(8) with x^3 + x + 1: they cancel.
  const row rows[] = {
      {{0, 0, 0}, 0, 0, 0},
      {{7, 0, 0}, 1, 3, 1},
      {{0, 3, 2}, 2, 3, 0},  // an undetected error
      {{5, 1, 6}, 3, 5, 1},
  };
  for (const row& r : rows) {
    const decision_errors e = CountDecisionErrors(star, r.decisions);
    EXPECT_EQ(e.symbol_errors, r.symbols);
    EXPECT_EQ(e.bit_errors, r.bits);
    EXPECT_EQ(e.unsatisfied_checks, r.unsatisfied);
    EXPECT_EQ(e.symbols, 3);
    EXPECT_EQ(e.bits, 9);
    EXPECT_EQ(e.checks, 1);
  }
}

// A tie among the a-posteriori entries was broken by a draw in the sweep: the
// final decision is that draw's choice, and reading it draws nothing.
TEST(decision_errors_test, final_decisions_keep_the_tie_draw_of_the_last_sweep) {
  GFq::Initialize(4);
  star_decoder star(std::vector<int>(2, 1), false);
  bp_decoder& decoder = star.decoder();
  star.Set(decoder.ChannelMessage(0), {0.25, 0.25, 0.25, 0.25});
  for (int i = 0; i < 2; ++i) {
    star.Set(decoder.Leftbound(i), {1, 1, 1, 1});
  }
  for (std::uint32_t seed : {4u, 5u, 6u, 7u}) {
    SeedGenerator(seed);
    const int app_choice = static_cast<int>(std::floor(NextDraw() / 32768.0 * 4));
    SeedGenerator(seed);
    decoder.VariableNodeSweep();
    const int after = NextDraw();
    SeedGenerator(seed);
    decoder.VariableNodeSweep();
    std::vector<symbol_value> decisions;
    decoder.FinalDecisions(decisions);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0], app_choice) << seed;
    EXPECT_EQ(NextDraw(), after) << "no draw";
  }
}

// Before any iteration the decisions are those of the initial rate.
TEST(decision_errors_test, final_decisions_without_iterations_are_the_initial_ones) {
  GFq::Initialize(4);
  star_decoder star({1, 1, 1}, true);
  bp_decoder& decoder = star.decoder();
  const std::vector<std::vector<double>> channel = {
      {0.1, 0.7, 0.1, 0.1}, {0.6, 0.2, 0.1, 0.1}, {0.0, 0.0, 0.2, 0.8}};
  for (int v = 0; v < 3; ++v) {
    star.Set(decoder.ChannelMessage(v), channel[v]);
  }
  EXPECT_DOUBLE_EQ(decoder.InitialSER(), 2.0 / 3);
  std::vector<symbol_value> decisions;
  decoder.FinalDecisions(decisions);
  EXPECT_EQ(decisions, (std::vector<symbol_value>{1, 0, 3}));
}

}  // namespace
