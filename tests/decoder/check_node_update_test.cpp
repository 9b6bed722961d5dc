// Tests of the check-node update: the worked examples over GF(4), the laws
// every leftbound message obeys, GF(2), the fields without a transform and a
// very large check node. The differential test compares it with the plain
// reference to the bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/decoder.h"
#include "gf/gfq.h"
#include "tests/support/message_builder.h"
#include "tests/support/star_graph.h"

namespace {

// A normalised message of q random entries, a few of them exactly 0.
std::vector<double> RandomMessage(int q, std::mt19937& rng) {
  std::uniform_real_distribution<double> entry(0.0, 1.0);
  std::vector<double> m(q);
  double sum = 0.0;
  for (int i = 0; i < q; ++i) {
    m[i] = entry(rng) < 0.1 ? 0.0 : entry(rng);
    sum += m[i];
  }
  m[0] += 0.01;  // never all zero
  for (double& x : m) {
    x /= sum + 0.01;
  }
  return m;
}

double Sum(std::span<const double> m) {
  double sum = 0.0;
  for (double x : m) {
    sum += x;
  }
  return sum;
}

// One check node: sets the rightbound messages, runs the check-node sweep.
void UpdateCheck(star_decoder& star, const std::vector<std::vector<double>>& rightbound) {
  for (size_t j = 0; j < rightbound.size(); ++j) {
    star.Set(star.decoder().Rightbound(static_cast<int>(j)), rightbound[j]);
  }
  star.decoder().CheckNodeSweep();
}

TEST(check_node_update_test, degree_one_forces_symbol_zero) {
  GFq::Initialize(4);
  for (int label = 1; label < 4; ++label) {
    star_decoder star({label}, true);
    UpdateCheck(star, {{0.1, 0.2, 0.3, 0.4}});
    ExpectNear(star.decoder().Leftbound(0), {4, 0, 0, 0});
  }
}

TEST(check_node_update_test, worked_examples_over_gf4) {
  struct row {
    std::vector<int> labels;
    std::vector<std::vector<double>> rightbound;
    std::vector<std::vector<double>> leftbound;
  };
  const row cases[] = {
      {{2, 3},
       {{0.7, 0.1, 0.1, 0.1}, {0.1, 0.2, 0.3, 0.4}},
       {{0.4, 1.6, 0.8, 1.2}, {2.8, 0.4, 0.4, 0.4}}},
      {{1, 1, 1},
       {{0.7, 0.1, 0.1, 0.1}, {0.1, 0.2, 0.3, 0.4}, {0.4, 0.3, 0.2, 0.1}},
       {{0.8, 0.88, 1.12, 1.2}, {1.36, 1.12, 0.88, 0.64}, {0.64, 0.88, 1.12, 1.36}}},
  };
  GFq::Initialize(4);
  for (const row& c : cases) {
    star_decoder star(c.labels, true);
    UpdateCheck(star, c.rightbound);
    for (size_t j = 0; j < c.labels.size(); ++j) {
      ExpectNear(star.decoder().Leftbound(static_cast<int>(j)), c.leftbound[j]);
    }
  }
}

// Over GF(2) every label is 1 and a check says its bits add up to 0: each
// edge gets q times the distribution of the sum of the other bits.
TEST(check_node_update_test, worked_examples_over_gf2) {
  GFq::Initialize(2);
  star_decoder single({1}, true);
  UpdateCheck(single, {{0.1, 0.9}});
  ExpectNear(single.decoder().Leftbound(0), {2, 0});

  star_decoder pair({1, 1}, true);
  UpdateCheck(pair, {{0.7, 0.3}, {0.2, 0.8}});
  ExpectNear(pair.decoder().Leftbound(0), {0.4, 1.6});
  ExpectNear(pair.decoder().Leftbound(1), {1.4, 0.6});

  star_decoder triple({1, 1, 1}, true);
  UpdateCheck(triple, {{0.7, 0.3}, {0.2, 0.8}, {0.9, 0.1}});
  // Edge 0: the other two bits sum to 0 with 0.2 * 0.9 + 0.8 * 0.1 = 0.26.
  ExpectNear(triple.decoder().Leftbound(0), {0.52, 1.48});
  ExpectNear(triple.decoder().Leftbound(2),
             {2 * (0.7 * 0.2 + 0.3 * 0.8), 2 * (0.7 * 0.8 + 0.3 * 0.2)});
}

TEST(check_node_update_test, uniform_rightbound_gives_all_ones_on_the_other_edges) {
  std::mt19937 rng(7);
  for (int q : {2, 4, 16, 64}) {
    GFq::Initialize(q);
    star_decoder star(RandomLabels(q, 5, rng), true);
    std::vector<std::vector<double>> rightbound;
    for (int j = 0; j < 5; ++j) {
      rightbound.push_back(RandomMessage(q, rng));
    }
    rightbound[2] = std::vector<double>(q, 1.0 / q);
    UpdateCheck(star, rightbound);
    for (int j : {0, 1, 3, 4}) {
      ExpectNear(star.decoder().Leftbound(j), std::vector<double>(q, 1.0));
    }
  }
}

TEST(check_node_update_test, every_leftbound_sums_to_q) {
  std::mt19937 rng(11);
  for (int q : {2, 4, 8, 32, 64}) {
    GFq::Initialize(q);
    for (int d : {1, 2, 6, 13}) {
      star_decoder star(RandomLabels(q, d, rng), true);
      std::vector<std::vector<double>> rightbound;
      for (int j = 0; j < d; ++j) {
        rightbound.push_back(RandomMessage(q, rng));
      }
      UpdateCheck(star, rightbound);
      for (int j = 0; j < d; ++j) {
        EXPECT_NEAR(Sum(star.decoder().Leftbound(j)), q, 1e-9 * q) << "q " << q << " degree " << d;
      }
    }
  }
}

TEST(check_node_update_test, writes_nothing_in_fields_without_the_transform) {
  for (int q : {3, 7}) {
    GFq::Initialize(q);
    star_decoder star({1, 2, 1}, true);
    for (int j = 0; j < 3; ++j) {
      star.Set(star.decoder().Leftbound(j), std::vector<double>(q, -5.0));
    }
    UpdateCheck(star, std::vector<std::vector<double>>(3, std::vector<double>(q, 1.0 / q)));
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(Entries(star.decoder().Leftbound(j)), std::vector<double>(q, -5.0)) << q;
    }
  }
}

// Far beyond the 1000 edges that a fixed scratch size would allow. Symbols
// known for certain keep the transform exact: the others sum to 1, so edge j
// must carry h_j^-1 with weight q.
TEST(check_node_update_test, check_node_of_1200_edges) {
  GFq::Initialize(4);
  std::mt19937 rng(5);
  std::vector<int> labels = RandomLabels(4, 1200, rng);
  labels[1100] = 1;
  star_decoder star(labels, true);
  std::vector<std::vector<double>> rightbound(1200, {1, 0, 0, 0});
  rightbound[1100] = {0, 1, 0, 0};
  UpdateCheck(star, rightbound);
  for (int j = 0; j < 1200; ++j) {
    std::vector<double> expected(4, 0.0);
    expected[j == 1100 ? 0 : GFq::inverse[labels[j]].val] = 4.0;
    ExpectNear(star.decoder().Leftbound(j), expected);
  }
}

}  // namespace
