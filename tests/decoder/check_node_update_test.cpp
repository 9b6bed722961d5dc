// Tests of the check-node update: the worked examples over GF(4), the laws
// every leftbound message obeys, bit-identity with the update written out
// step by step, the fields without a transform and a very large check node.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "code/graph.h"
#include "decoder/decoder.h"
#include "decoder/workspace.h"
#include "gf/gfq.h"
#include "message/message.h"
#include "tests/support/message_builder.h"

namespace {

// A normalised message of q random entries, a few of them exactly 0.
message RandomMessage(int q, std::mt19937& rng) {
  std::uniform_real_distribution<double> entry(0.0, 1.0);
  message m;
  m.count = q;
  for (int i = 0; i < q; ++i) {
    m[i] = entry(rng) < 0.1 ? 0.0 : entry(rng);
  }
  m[0] += 0.01;  // never all zero
  m.Normalize();
  return m;
}

// One check node with hand-made edges; its slice points into `slots`.
struct CheckNodeFixture {
  explicit CheckNodeFixture(const std::vector<int>& labels)
      : edges(labels.size()), slots(labels.size()) {
    for (size_t j = 0; j < labels.size(); ++j) {
      edges[j].label = GFq(labels[j]);
      slots[j] = &edges[j];
    }
    check.edges = slots.data();
    check.degree = check.MaxEdges = static_cast<int>(labels.size());
  }

  void Update() {
    decoder_workspace workspace(check.degree);
    check.Update(workspace);
  }

  std::vector<edge> edges;
  std::vector<edge*> slots;
  check_node check;
};

std::vector<int> RandomLabels(int q, int d, std::mt19937& rng) {
  std::uniform_int_distribution<int> label(1, q - 1);
  std::vector<int> labels(d);
  for (int& h : labels) {
    h = label(rng);
  }
  return labels;
}

double Sum(const message& m) {
  double sum = 0.0;
  for (int i = 0; i < m.count; ++i) {
    sum += m[i];
  }
  return sum;
}

// The leftbound messages by the update's definition, each step on fresh
// copies: copy then re-index, transform all, running products, combine,
// transform back, negate the index, copy then re-index by the label.
std::vector<message> LiteralLeftbound(const std::vector<edge>& edges) {
  const int d = static_cast<int>(edges.size());
  const int q = GFq::q;
  std::vector<message> permuted(d), forward(d), backward(d), leftbound(d);
  for (int j = 0; j < d; ++j) {
    permuted[j] = edges[j].rightbound;
    const message unchanged = permuted[j];
    for (int i = 0; i < permuted[j].count; ++i) {
      permuted[j][i] = unchanged[GFq(i) * GFq::inverse[edges[j].label.val]];
    }
  }
  for (int j = 0; j < d; ++j) {
    permuted[j].DFT2();
  }
  forward[0] = MessageOf(std::vector<double>(q, 1.0));
  for (int k = 1; k < d; ++k) {
    forward[k] = forward[k - 1];
    for (int i = 0; i < q; ++i) {
      forward[k][i] = permuted[k - 1][i] * forward[k][i];
    }
  }
  backward[d - 1] = MessageOf(std::vector<double>(q, 1.0));
  for (int k = d - 2; k >= 0; --k) {
    backward[k] = backward[k + 1];
    for (int i = 0; i < q; ++i) {
      backward[k][i] = permuted[k + 1][i] * backward[k][i];
    }
  }
  for (int j = 0; j < d; ++j) {
    message result = forward[j];
    for (int i = 0; i < q; ++i) {
      result[i] = backward[j][i] * result[i];
    }
    result.DFT2();
    const message unnegated = result;
    for (int i = 0; i < q; ++i) {
      result[i] = unnegated[-GFq(i)];
    }
    leftbound[j] = result;
    const message unindexed = leftbound[j];
    for (int i = 0; i < q; ++i) {
      leftbound[j][i] = unindexed[GFq(i) * edges[j].label];
    }
  }
  return leftbound;
}

void ExpectNear(const message& actual, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(actual.count, static_cast<int>(expected.size())) << what;
  for (int i = 0; i < actual.count; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " entry " << i;
  }
}

TEST(check_node_update_test, degree_one_forces_symbol_zero) {
  GFq::Initialize(4);
  for (int label = 1; label < 4; ++label) {
    CheckNodeFixture node({label});
    node.edges[0].rightbound = MessageOf({0.1, 0.2, 0.3, 0.4});
    node.Update();
    ExpectNear(node.edges[0].leftbound, {4, 0, 0, 0}, "degree 1");
  }
}

TEST(check_node_update_test, worked_examples_over_gf4) {
  struct Case {
    std::vector<int> labels;
    std::vector<std::vector<double>> rightbound;
    std::vector<std::vector<double>> leftbound;
  };
  const Case cases[] = {
      {{2, 3},
       {{0.7, 0.1, 0.1, 0.1}, {0.1, 0.2, 0.3, 0.4}},
       {{0.4, 1.6, 0.8, 1.2}, {2.8, 0.4, 0.4, 0.4}}},
      {{1, 1, 1},
       {{0.7, 0.1, 0.1, 0.1}, {0.1, 0.2, 0.3, 0.4}, {0.4, 0.3, 0.2, 0.1}},
       {{0.8, 0.88, 1.12, 1.2}, {1.36, 1.12, 0.88, 0.64}, {0.64, 0.88, 1.12, 1.36}}},
  };
  GFq::Initialize(4);
  for (const Case& c : cases) {
    CheckNodeFixture node(c.labels);
    for (size_t j = 0; j < c.labels.size(); ++j) {
      node.edges[j].rightbound = MessageOf(c.rightbound[j]);
    }
    node.Update();
    for (size_t j = 0; j < c.labels.size(); ++j) {
      ExpectNear(node.edges[j].leftbound, c.leftbound[j], "worked example");
    }
  }
}

// Over GF(2) every label is 1 and a check says its bits add up to 0: each
// edge gets q times the distribution of the sum of the other bits.
TEST(check_node_update_test, worked_examples_over_gf2) {
  GFq::Initialize(2);
  CheckNodeFixture single({1});
  single.edges[0].rightbound = MessageOf({0.1, 0.9});
  single.Update();
  ExpectNear(single.edges[0].leftbound, {2, 0}, "degree 1");

  CheckNodeFixture pair({1, 1});
  pair.edges[0].rightbound = MessageOf({0.7, 0.3});
  pair.edges[1].rightbound = MessageOf({0.2, 0.8});
  pair.Update();
  ExpectNear(pair.edges[0].leftbound, {0.4, 1.6}, "degree 2, edge 0");
  ExpectNear(pair.edges[1].leftbound, {1.4, 0.6}, "degree 2, edge 1");

  CheckNodeFixture triple({1, 1, 1});
  triple.edges[0].rightbound = MessageOf({0.7, 0.3});
  triple.edges[1].rightbound = MessageOf({0.2, 0.8});
  triple.edges[2].rightbound = MessageOf({0.9, 0.1});
  triple.Update();
  // Edge 0: the other two bits sum to 0 with 0.2 * 0.9 + 0.8 * 0.1 = 0.26.
  ExpectNear(triple.edges[0].leftbound, {0.52, 1.48}, "degree 3, edge 0");
  ExpectNear(triple.edges[2].leftbound, {2 * (0.7 * 0.2 + 0.3 * 0.8), 2 * (0.7 * 0.8 + 0.3 * 0.2)},
             "degree 3, edge 2");
}

TEST(check_node_update_test, uniform_rightbound_gives_all_ones_on_the_other_edges) {
  std::mt19937 rng(7);
  for (int q : {4, 16, 64}) {
    GFq::Initialize(q);
    CheckNodeFixture node(RandomLabels(q, 5, rng));
    for (edge& e : node.edges) {
      e.rightbound = RandomMessage(q, rng);
    }
    node.edges[2].rightbound = MessageOf(std::vector<double>(q, 1.0 / q));
    node.Update();
    for (int j : {0, 1, 3, 4}) {
      ExpectNear(node.edges[j].leftbound, std::vector<double>(q, 1.0), "beside a uniform message");
    }
  }
}

TEST(check_node_update_test, every_leftbound_sums_to_q) {
  std::mt19937 rng(11);
  for (int q : {2, 4, 8, 32, 64}) {
    GFq::Initialize(q);
    for (int d : {1, 2, 6, 13}) {
      CheckNodeFixture node(RandomLabels(q, d, rng));
      for (edge& e : node.edges) {
        e.rightbound = RandomMessage(q, rng);
      }
      node.Update();
      for (const edge& e : node.edges) {
        EXPECT_NEAR(Sum(e.leftbound), q, 1e-9 * q) << "q " << q << " degree " << d;
      }
    }
  }
}

// The update's own orders of operations must be kept to the bit, whatever
// shortcuts it takes: compare with the literal sequence of steps.
TEST(check_node_update_test, bit_identical_to_the_literal_steps) {
  std::mt19937 rng(3);
  for (int q : {2, 4, 8, 16, 32, 64}) {
    GFq::Initialize(q);
    for (int d : {1, 2, 3, 6, 20}) {
      CheckNodeFixture node(RandomLabels(q, d, rng));
      for (edge& e : node.edges) {
        e.rightbound = RandomMessage(q, rng);
      }
      const std::vector<message> expected = LiteralLeftbound(node.edges);
      node.Update();
      for (int j = 0; j < d; ++j) {
        ASSERT_EQ(node.edges[j].leftbound.count, q);
        EXPECT_EQ(std::memcmp(node.edges[j].leftbound.prob, expected[j].prob, q * sizeof(double)),
                  0)
            << "q " << q << " degree " << d << " edge " << j;
      }
    }
  }
}

TEST(check_node_update_test, writes_nothing_in_fields_without_the_transform) {
  for (int q : {3, 7}) {
    GFq::Initialize(q);
    CheckNodeFixture node({1, 1, 1});
    for (edge& e : node.edges) {
      e.rightbound = MessageOf(std::vector<double>(q, 1.0 / q));
    }
    node.Update();
    for (const edge& e : node.edges) {
      EXPECT_EQ(e.leftbound.count, -1) << "q " << q;
    }
  }
}

// Far beyond the 1000 edges that a fixed scratch size would allow. Symbols
// known for certain keep the transform exact: the others sum to 1, so edge j
// must carry h_j^-1 with weight q.
TEST(check_node_update_test, check_node_of_1200_edges) {
  GFq::Initialize(4);
  std::mt19937 rng(5);
  CheckNodeFixture node(RandomLabels(4, 1200, rng));
  for (edge& e : node.edges) {
    e.rightbound = MessageOf({1, 0, 0, 0});
  }
  node.edges[1100].label = GFq(1);
  node.edges[1100].rightbound = MessageOf({0, 1, 0, 0});
  node.Update();
  for (int j = 0; j < 1200; ++j) {
    std::vector<double> expected(4, 0.0);
    expected[j == 1100 ? 0 : GFq::inverse[node.edges[j].label.val].val] = 4.0;
    ExpectNear(node.edges[j].leftbound, expected, "degree 1200");
  }
}

}  // namespace
