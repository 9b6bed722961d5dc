// Tests of the variable-node update and the hard decision: products from
// scratch, normalisation to the uniform vector, neutral empty messages, and
// the tie rule with its single random draw.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "code/graph.h"
#include "common/random.h"
#include "decoder/decoder.h"
#include "decoder/workspace.h"
#include "gf/gfq.h"
#include "message/message.h"
#include "tests/support/message_builder.h"

namespace {

// One variable node with hand-made edges; its slice points into `slots`.
struct VariableNodeFixture {
  VariableNodeFixture(const std::vector<double>& channel, int degree)
      : edges(degree), slots(degree) {
    for (int i = 0; i < degree; ++i) {
      slots[i] = &edges[i];
    }
    node.edges = slots.data();
    node.degree = node.MaxEdges = degree;
    node.channel_message = MessageOf(channel);
  }

  void Update() {
    decoder_workspace workspace(1);
    node.Update(workspace);
  }

  std::vector<edge> edges;
  std::vector<edge*> slots;
  variable_node node;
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

void ExpectEqual(const message& actual, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(actual.count, static_cast<int>(expected.size())) << what;
  for (int i = 0; i < actual.count; ++i) {
    EXPECT_EQ(actual[i], expected[i]) << what << " entry " << i;
  }
}

const std::vector<double> kUniform4 = {0.25, 0.25, 0.25, 0.25};

TEST(variable_node_update_test, each_rightbound_leaves_out_its_own_edge) {
  const std::vector<double> channel = {0.5, 0.2, 0.2, 0.1};
  const std::vector<std::vector<double>> leftbound = {
      {1.2, 0.8, 1.0, 1.0}, {0.4, 1.6, 0.8, 1.2}, {2.8, 0.4, 0.4, 0.4}};
  VariableNodeFixture f(channel, 3);
  for (int i = 0; i < 3; ++i) {
    f.edges[i].leftbound = MessageOf(leftbound[i]);
  }
  f.Update();
  ExpectEqual(f.edges[0].rightbound, NormalisedProduct(channel, {leftbound[1], leftbound[2]}),
              "edge 0");
  ExpectEqual(f.edges[1].rightbound, NormalisedProduct(channel, {leftbound[0], leftbound[2]}),
              "edge 1");
  ExpectEqual(f.edges[2].rightbound, NormalisedProduct(channel, {leftbound[0], leftbound[1]}),
              "edge 2");
  ExpectEqual(f.node.app_message, NormalisedProduct(channel, leftbound), "app");
  EXPECT_EQ(f.node.decision, 0);
}

TEST(variable_node_update_test, uniform_leftbound_keeps_the_channel_evidence) {
  const std::vector<double> channel = {2.0, 1.0, 1.0, 0.0};
  const std::vector<double> normalised = {0.5, 0.25, 0.25, 0.0};
  VariableNodeFixture f(channel, 3);
  for (edge& e : f.edges) {
    e.leftbound = MessageOf({1, 1, 1, 1});
  }
  f.Update();
  for (const edge& e : f.edges) {
    ExpectEqual(e.rightbound, normalised, "rightbound");
  }
  ExpectEqual(f.node.app_message, normalised, "app");
}

TEST(variable_node_update_test, all_zero_product_gives_the_uniform_vector) {
  VariableNodeFixture f({0.5, 0.5, 0.0, 0.0}, 3);
  f.edges[0].leftbound = MessageOf({0, 0, 2, 2});
  f.edges[1].leftbound = MessageOf({1, 1, 1, 1});
  f.edges[2].leftbound = MessageOf({1, 3, 1, 1});
  f.Update();
  ExpectEqual(f.edges[0].rightbound, {0.25, 0.75, 0.0, 0.0}, "the zero edge's own");
  ExpectEqual(f.edges[1].rightbound, kUniform4, "edge 1");
  ExpectEqual(f.edges[2].rightbound, kUniform4, "edge 2");
  ExpectEqual(f.node.app_message, kUniform4, "app");
}

// Fields whose check nodes write nothing leave leftbound messages empty; they
// must not be read as numbers.
TEST(variable_node_update_test, empty_leftbound_counts_as_all_ones) {
  VariableNodeFixture f({0.9, 0.1}, 2);
  f.edges[1].leftbound = MessageOf({0.5, 1.5});
  f.Update();
  ExpectEqual(f.edges[0].rightbound, NormalisedProduct({0.9, 0.1}, {{0.5, 1.5}}), "edge 0");
  ExpectEqual(f.edges[1].rightbound, NormalisedProduct({0.9, 0.1}, {}), "edge 1");
  ExpectEqual(f.node.app_message, NormalisedProduct({0.9, 0.1}, {{0.5, 1.5}}), "app");
}

TEST(variable_node_update_test, node_without_edges_decides_on_its_channel_message) {
  VariableNodeFixture f({1.0, 3.0, 0.0, 0.0}, 0);
  f.Update();
  ExpectEqual(f.node.app_message, {0.25, 0.75, 0.0, 0.0}, "app");
  EXPECT_EQ(f.node.decision, 1);
}

// HardDecision against a known stream: the first two draws after `seed`.
struct Draws {
  explicit Draws(std::uint32_t seed) : seed(seed) {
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
  struct Case {
    std::vector<double> entries;
    int ties;    // 0: no tie, no draw
    int winner;  // without a tie
  };
  const std::vector<double> uniform16(16, 1.0 / 16);
  const Case cases[] = {
      {{0.1, 0.6, 0.3}, 0, 1},         {{0.4, 0.4, 0.1, 0.1}, 2, 0}, {{0.1, 0.3, 0.3, 0.3}, 3, 0},
      {{-1e-17, 0.0, 1.0, 0.0}, 0, 2}, {uniform16, 16, 0},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed : {1u, 2u, 3u, 5u, 8u, 13u}) {
      Draws draws(seed);
      const int decision = HardDecision(MessageOf(c.entries));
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
    Draws draws(k * 2654435761u);
    const int decision = HardDecision(MessageOf({0.4, 0.4, 0.1, 0.1}));
    EXPECT_EQ(decision, draws.first < 16384 ? 0 : 1);
    ++seen[decision];
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

TEST(variable_node_update_test, hard_decision_of_an_empty_message_repeats_the_last) {
  EXPECT_EQ(HardDecision(MessageOf({0.1, 0.2, 0.7})), 2);
  Draws draws(99);
  EXPECT_EQ(HardDecision(message()), 2);
  EXPECT_EQ(HardDecision(MessageOf({})), 2);
  EXPECT_EQ(draws.Taken(), 0);
  EXPECT_EQ(HardDecision(MessageOf({0.6, 0.4})), 0);
  EXPECT_EQ(HardDecision(message()), 0);
}

TEST(variable_node_update_test, forgetting_the_last_decision_starts_again_at_zero) {
  EXPECT_EQ(HardDecision(MessageOf({0.1, 0.2, 0.7})), 2);
  ForgetLastDecision();
  Draws draws(5);
  EXPECT_EQ(HardDecision(message()), 0);
  EXPECT_EQ(draws.Taken(), 0) << "forgetting draws nothing";
  EXPECT_EQ(HardDecision(MessageOf({0.3, 0.7})), 1) << "later decisions are unaffected";
  EXPECT_EQ(HardDecision(message()), 1);
}

TEST(variable_node_update_test, update_decides_every_time_and_moves_the_generator) {
  // A uniform a-posteriori message is a four-way tie: one draw per Update.
  VariableNodeFixture f(kUniform4, 2);
  for (edge& e : f.edges) {
    e.leftbound = MessageOf({1, 1, 1, 1});
  }
  Draws draws(4);
  f.Update();
  EXPECT_EQ(f.node.decision, static_cast<int>(std::floor(draws.first / 32768.0 * 4)));
  EXPECT_EQ(draws.Taken(), 1);
}

}  // namespace
