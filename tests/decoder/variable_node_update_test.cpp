// Tests of the variable-node update and the hard decision: products in the
// plain order, normalisation to the uniform vector, fields without check-node
// messages, and the tie rule with its single random draw.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "common/random.h"
#include "decoder/decoder.h"
#include "gf/gfq.h"
#include "tests/support/message_builder.h"
#include "tests/support/star_graph.h"

namespace {

// One variable node of `degree` edges over the current field, with its
// channel message and leftbound messages set.
struct variable_node_fixture {
  variable_node_fixture(const std::vector<double>& channel, int degree)
      : star(std::vector<int>(degree, 1), false) {
    star.Set(star.decoder().ChannelMessage(0), channel);
  }

  void SetLeftbound(int i, const std::vector<double>& entries) {
    star.Set(star.decoder().Leftbound(i), entries);
  }
  std::span<double> Rightbound(int i) { return star.decoder().Rightbound(i); }

  // The variable-node sweep; returns its rightbound rate.
  double Update() { return star.decoder().VariableNodeSweep(); }

  star_decoder star;
};

// channel times the given leftbound messages, entry by entry in edge order,
// then divided by the sum taken in index order.
std::vector<double> NormalisedProduct(const std::vector<double>& channel,
                                      const std::vector<std::vector<double>>& factors) {
  std::vector<double> product = channel;
  for (const std::vector<double>& factor : factors) {
    for (size_t k = 0; k < product.size(); ++k) {
      product[k] = product[k] * factor[k];
    }
  }
  double sum = 0.0;
  for (double p : product) {
    sum += p;
  }
  for (double& p : product) {
    p = p / sum;
  }
  return product;
}

void ExpectEqual(std::span<const double> actual, const std::vector<double>& expected,
                 const char* what) {
  EXPECT_TRUE(SameBits(actual, expected)) << what;
}

const std::vector<double> UNIFORM4 = {0.25, 0.25, 0.25, 0.25};

TEST(variable_node_update_test, each_rightbound_leaves_out_its_own_edge) {
  const std::vector<double> channel = {0.5, 0.2, 0.2, 0.1};
  const std::vector<std::vector<double>> leftbound = {
      {1.2, 0.8, 1.0, 1.0}, {0.4, 1.6, 0.8, 1.2}, {2.8, 0.4, 0.4, 0.4}};
  GFq::Initialize(4);
  variable_node_fixture f(channel, 3);
  for (int i = 0; i < 3; ++i) {
    f.SetLeftbound(i, leftbound[i]);
  }
  f.Update();
  ExpectEqual(f.Rightbound(0), NormalisedProduct(channel, {leftbound[1], leftbound[2]}), "edge 0");
  ExpectEqual(f.Rightbound(1), NormalisedProduct(channel, {leftbound[0], leftbound[2]}), "edge 1");
  ExpectEqual(f.Rightbound(2), NormalisedProduct(channel, {leftbound[0], leftbound[1]}), "edge 2");
}

TEST(variable_node_update_test, uniform_leftbound_keeps_the_channel_evidence) {
  const std::vector<double> channel = {2.0, 1.0, 1.0, 0.0};
  const std::vector<double> normalised = {0.5, 0.25, 0.25, 0.0};
  GFq::Initialize(4);
  variable_node_fixture f(channel, 3);
  for (int i = 0; i < 3; ++i) {
    f.SetLeftbound(i, {1, 1, 1, 1});
  }
  f.Update();
  for (int i = 0; i < 3; ++i) {
    ExpectEqual(f.Rightbound(i), normalised, "rightbound");
  }
  EXPECT_EQ(f.star.decoder().LastDecision(), 0);  // the last decision, on edge 2
}

TEST(variable_node_update_test, all_zero_product_gives_the_uniform_vector) {
  GFq::Initialize(4);
  variable_node_fixture f({0.5, 0.5, 0.0, 0.0}, 3);
  f.SetLeftbound(0, {0, 0, 2, 2});
  f.SetLeftbound(1, {1, 1, 1, 1});
  f.SetLeftbound(2, {1, 3, 1, 1});
  f.Update();
  ExpectEqual(f.Rightbound(0), {0.25, 0.75, 0.0, 0.0}, "the zero edge's own");
  ExpectEqual(f.Rightbound(1), UNIFORM4, "edge 1");
  ExpectEqual(f.Rightbound(2), UNIFORM4, "edge 2");
}

// In fields whose check nodes write nothing the leftbound storage holds no
// message; it must not be read as numbers.
TEST(variable_node_update_test, fields_without_the_transform_ignore_the_leftbound_storage) {
  GFq::Initialize(3);
  variable_node_fixture f({0.6, 0.3, 0.3}, 2);
  f.SetLeftbound(0, {0.0, 5.0, -1.0});
  f.SetLeftbound(1, {0.5, 1.5, 2.0});
  f.Update();
  ExpectEqual(f.Rightbound(0), NormalisedProduct({0.6, 0.3, 0.3}, {}), "edge 0");
  ExpectEqual(f.Rightbound(1), NormalisedProduct({0.6, 0.3, 0.3}, {}), "edge 1");
}

TEST(variable_node_update_test, node_without_edges_decides_on_its_channel_message) {
  GFq::Initialize(4);
  variable_node_fixture f({0.25, 0.75, 0.0, 0.0}, 0);
  f.Update();
  EXPECT_EQ(f.star.decoder().LastDecision(), 1);
}

// HardDecision against a known stream: the first two draws after `seed`.
struct draws {
  explicit draws(std::uint32_t start_seed) : seed(start_seed) {
    SeedGenerator(seed);
    first = NextDraw();
    second = NextDraw();
    SeedGenerator(seed);
  }
  // How many of the two known draws HardDecision took, judged by the next draw.
  int Taken() {
    const int next = NextDraw();
    return next == first ? 0 : next == second ? 1 : -1;
  }
  std::uint32_t seed;
  int first = 0;
  int second = 0;
};

TEST(variable_node_update_test, hard_decision_draws_once_on_a_tie_only) {
  struct row {
    std::vector<double> entries;
    int ties;    // 0: no tie, no draw
    int winner;  // without a tie
  };
  const std::vector<double> uniform16(16, 1.0 / 16);
  const row cases[] = {
      {{0.1, 0.6, 0.3}, 0, 1},         {{0.4, 0.4, 0.1, 0.1}, 2, 0}, {{0.1, 0.3, 0.3, 0.3}, 3, 0},
      {{-1e-17, 0.0, 1.0, 0.0}, 0, 2}, {uniform16, 16, 0},
  };
  for (const row& c : cases) {
    for (std::uint32_t seed : {1u, 2u, 3u, 5u, 8u, 13u}) {
      draws draws(seed);
      int last = 0;
      const int decision = HardDecision(c.entries, last);
      if (c.ties == 0) {
        EXPECT_EQ(decision, c.winner);
        EXPECT_EQ(draws.Taken(), 0);
        continue;
      }
      // The p-th tied entry, p = 1 + uniform_int(t); the ties lead the
      // cases above except for the first entry of the three-way tie.
      const int p = 1 + static_cast<int>(std::floor(draws.first / 32768.0 * c.ties));
      const int first_tied = c.ties == 3 ? 1 : 0;
      EXPECT_EQ(decision, first_tied + p - 1) << "seed " << seed;
      EXPECT_EQ(draws.Taken(), 1) << "seed " << seed;
    }
  }
}

TEST(variable_node_update_test, hard_decision_both_outcomes_of_a_two_way_tie) {
  // uniform_int(2) is 0 for a draw below 16384 and 1 from there on.
  int seen[2] = {0, 0};
  for (std::uint32_t k = 1; k <= 20; ++k) {
    draws draws(k * 2654435761u);
    int last = 0;
    const int decision = HardDecision(std::vector<double>{0.4, 0.4, 0.1, 0.1}, last);
    EXPECT_EQ(decision, draws.first < 16384 ? 0 : 1);
    ++seen[decision];
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

TEST(variable_node_update_test, hard_decision_of_an_empty_message_repeats_the_last) {
  int last = 0;
  EXPECT_EQ(HardDecision(std::vector<double>{0.1, 0.2, 0.7}, last), 2);
  EXPECT_EQ(last, 2);
  draws draws(99);
  EXPECT_EQ(HardDecision({}, last), 2);
  EXPECT_EQ(draws.Taken(), 0);
  EXPECT_EQ(HardDecision(std::vector<double>{0.6, 0.4}, last), 0);
  EXPECT_EQ(HardDecision({}, last), 0);
}

// The decoder remembers its last decision; forgetting it starts again at 0
// and draws nothing.
TEST(variable_node_update_test, forgetting_the_last_decision_starts_again_at_zero) {
  GFq::Initialize(4);
  variable_node_fixture f({0.1, 0.2, 0.7, 0.0}, 0);
  f.Update();
  EXPECT_EQ(f.star.decoder().LastDecision(), 2);
  draws draws(5);
  f.star.decoder().ForgetLastDecision();
  EXPECT_EQ(f.star.decoder().LastDecision(), 0);
  EXPECT_EQ(draws.Taken(), 0) << "forgetting draws nothing";
  f.Update();
  EXPECT_EQ(f.star.decoder().LastDecision(), 2) << "later decisions are unaffected";
}

// Uniform messages are four-way ties: the a-posteriori decision draws, then
// the decision on each rightbound message, in edge order.
TEST(variable_node_update_test, update_decides_every_time_and_moves_the_generator) {
  GFq::Initialize(4);
  variable_node_fixture f(UNIFORM4, 2);
  for (int i = 0; i < 2; ++i) {
    f.SetLeftbound(i, {1, 1, 1, 1});
  }
  SeedGenerator(4);
  int expected_last = 0;
  double correct = 0;
  for (int k = 0; k < 3; ++k) {
    const int choice = static_cast<int>(std::floor(NextDraw() / 32768.0 * 4));
    expected_last = choice;
    correct += k > 0 && choice == 0;
  }
  const int after = NextDraw();
  SeedGenerator(4);
  EXPECT_EQ(f.Update(), 1 - correct / 2);
  EXPECT_EQ(f.star.decoder().LastDecision(), expected_last);
  EXPECT_EQ(NextDraw(), after);
}

}  // namespace
