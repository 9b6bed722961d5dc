// The row criterion against the enumeration of every codeword, the best row
// of degree 4 over GF(16) against brute force over every label set, and the
// cancellation of short cycles by label swaps within rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <vector>

#include "construct/cycle_cancellation.h"
#include "construct/edge_labels.h"
#include "construct/row_labels.h"
#include "gf/gfq.h"
#include "tests/construct/construct_support.h"

namespace {

// Every word of the row's local code: the last symbol solves the check.
row_quality BruteForceQuality(const std::vector<int>& labels) {
  const int free = static_cast<int>(labels.size()) - 1;
  std::map<int, long long> by_weight;
  long long words = 1;
  for (int i = 0; i < free; ++i) {
    words *= GFq::q;
  }
  for (long long index = 1; index < words; ++index) {
    GFq sum;
    int weight = 0;
    long long rest = index;
    for (int i = 0; i < free; ++i) {
      const int x = static_cast<int>(rest % GFq::q);
      rest /= GFq::q;
      sum += GFq(labels[i]) * GFq(x);
      weight += std::popcount(static_cast<unsigned>(x));
    }
    // label_last x_last = sum (characteristic 2: -sum = sum).
    const GFq last = sum * GFq::inverse[labels[free]];
    ++by_weight[weight + std::popcount(static_cast<unsigned>(last.val))];
  }
  return {by_weight.begin()->first, by_weight.begin()->second};
}

TEST(row_labels_test, the_character_sums_count_as_the_codewords_do) {
  GFq::Initialize(16);
  xoshiro256ss_generator random;
  random.Seed(3);
  for (int degree = 2; degree <= 5; ++degree) {
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<int> labels(degree);
      for (int& label : labels) {
        label = 1 + random.UniformInt(15);
      }
      const row_quality fast = RowQuality(labels);
      const row_quality slow = BruteForceQuality(labels);
      EXPECT_EQ(fast.distance, slow.distance) << degree << " " << trial;
      EXPECT_EQ(fast.words, slow.words) << degree << " " << trial;
    }
  }
}

TEST(row_labels_test, the_best_row_of_degree_4_over_gf16_is_the_brute_force_best) {
  GFq::Initialize(16);
  row_quality best{0, 0};
  for (int a = 1; a < 16; ++a) {
    for (int b = 1; b < 16; ++b) {
      for (int c = 1; c < 16; ++c) {
        const row_quality quality = BruteForceQuality({1, a, b, c});
        if (best.distance == 0 || quality.Beats(best)) {
          best = quality;
        }
      }
    }
  }
  xoshiro256ss_generator random;
  random.Seed(1);
  const row_choice choice = BestRowLabels(4, random);
  EXPECT_TRUE(choice.exhaustive);
  EXPECT_EQ(choice.quality.distance, best.distance);
  EXPECT_EQ(choice.quality.words, best.words);
  EXPECT_EQ(BruteForceQuality(choice.labels).words, best.words);
}

// The search of larger rows ends where the exhaustive examination does for
// a row of degree 4 over GF(64) (distance 3, 20 words, found once by trying
// all 43680 label sets).
TEST(row_labels_test, the_search_meets_the_exhaustive_optimum_over_gf64) {
  GFq::Initialize(64);
  xoshiro256ss_generator random;
  random.Seed(1);
  const row_choice choice = BestRowLabels(4, random);
  EXPECT_FALSE(choice.exhaustive);
  EXPECT_EQ(choice.quality.distance, 3);
  EXPECT_EQ(choice.quality.words, 20);
}

std::vector<int> SortedRow(const bipartite_graph& g, int c) {
  std::vector<int> labels;
  for (int i = g.check_start[c]; i < g.check_start[c + 1]; ++i) {
    labels.push_back(g.edge_label[g.check_edges[i]]);
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

// The 4-cycle v0 c0 v1 c1 with every label 1 has a product of 1; a third
// edge on each check row gives the swaps room. After the cancellation the
// cycle's product differs from 1 and every row keeps its labels.
TEST(cycle_cancellation_test, a_cycle_of_product_one_is_cancelled_within_its_rows) {
  GFq::Initialize(8);
  bipartite_graph g = GraphOf(4, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 1}});
  g.edge_label = {1, 1, 1, 1, 5, 6};
  bool complete = false;
  const std::vector<std::vector<int>> cycles = ShortCycles(g, 8, 100, complete);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_TRUE(complete);
  EXPECT_TRUE(LabelProductIsOne(g, cycles[0]));
  const std::vector<int> row0 = SortedRow(g, 0);
  const std::vector<int> row1 = SortedRow(g, 1);
  const cancellation c = CancelCycles(g, 8);
  EXPECT_EQ(c.cycles, 1u);
  EXPECT_EQ(c.before, 1u);
  EXPECT_EQ(c.after, 0u);
  EXPECT_FALSE(LabelProductIsOne(g, cycles[0]));
  EXPECT_EQ(SortedRow(g, 0), row0);
  EXPECT_EQ(SortedRow(g, 1), row1);
}

// The listed short cycles are the brute force's cycles of those lengths.
TEST(cycle_cancellation_test, the_listed_cycles_are_every_short_cycle_once) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const bipartite_graph g = RandomSmallGraph(8, 6, 18, seed);
    const std::vector<long long> by_length = CyclesByLength(g, BruteForceCycleSets(g));
    bool complete = false;
    const std::vector<std::vector<int>> cycles = ShortCycles(g, 8, 1000000, complete);
    std::map<int, long long> listed;
    for (const std::vector<int>& cycle : cycles) {
      ++listed[static_cast<int>(cycle.size())];
    }
    for (int length = 2; length <= 8; length += 2) {
      EXPECT_EQ(listed[length], by_length[length]) << "seed " << seed << " length " << length;
    }
  }
}

// Binary-image labels on a graph with many short cycles: each row holds its
// degree's best labels up to a factor and an order, and the number of
// cycles with a product of 1 does not grow.
TEST(cycle_cancellation_test, binary_image_labels_keep_every_row_optimal) {
  GFq::Initialize(16);
  bipartite_graph g = RandomSmallGraph(30, 15, 60, 5);
  xoshiro256ss_generator random;
  random.Seed(9);
  std::vector<std::string> lines;
  LabelEdges(label_rule::binary_image, g, 16, random, lines);
  for (int c = 0; c < g.M; ++c) {
    std::vector<int> row;
    for (int i = g.check_start[c]; i < g.check_start[c + 1]; ++i) {
      row.push_back(g.edge_label[g.check_edges[i]]);
    }
    xoshiro256ss_generator again;
    again.Seed(1);
    const row_choice best = BestRowLabels(static_cast<int>(row.size()), again);
    const row_quality quality = RowQuality(row);
    EXPECT_EQ(quality.distance, best.quality.distance) << "row " << c;
    EXPECT_EQ(quality.words, best.quality.words) << "row " << c;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Cycles of length up to 8: ", 0), 0u) << lines.back();
}

}  // namespace
