// Quasi-cyclic liftings: the edges of given shifts, the girths of known
// liftings, the greedy search's girth on the all-ones 3 x 6 base, and the
// base matrix reader's accepted forms.
#include "construct/qc_lifting.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "construct/graph_cycles.h"
#include "tests/construct/construct_support.h"

namespace {

bipartite_graph Lifted(const std::string& text, int Z, int target, std::uint64_t seed,
                       shift_table* shifts = nullptr) {
  xoshiro256ss_generator random;
  random.Seed(seed);
  lifting l = Lift(ReadBaseMatrix(text, "base", Z), Z, target, random);
  if (shifts != nullptr) {
    *shifts = l.shifts;
  }
  return ToBipartite(l.graph);
}

// (j, t) joins (i, (t + s) mod Z); no 4-cycle since the differences of the
// two rows' shifts (0, 1, 2) are distinct, no 6-cycle with two base rows,
// and the 8-cycle of columns 0 1 2 1 closes whatever Z: girth 8.
TEST(qc_lifting_test, given_shifts_are_lifted_as_circulants) {
  const bipartite_graph g = Lifted("exponents\n0 0 0\n0 1 2\n", 5, 8, 1);
  EXPECT_EQ(g.N, 15);
  EXPECT_EQ(g.M, 10);
  EXPECT_EQ(g.E, 30);
  std::set<std::pair<int, int>> edges;
  for (int e = 0; e < g.E; ++e) {
    edges.emplace(g.edge_variable[e], g.edge_check[e]);
  }
  EXPECT_TRUE(edges.count({2 * 5 + 4, 1 * 5 + (4 + 2) % 5}));
  EXPECT_TRUE(edges.count({1 * 5 + 0, 0 * 5 + 0}));
  EXPECT_EQ(GirthOf(LocalGirths(g)), 8);
  EXPECT_EQ(GirthByEdgeRemoval(g), 8);
}

TEST(qc_lifting_test, equal_shifts_close_four_cycles_and_minus_one_leaves_a_zero_block) {
  const bipartite_graph g = Lifted("exponents\n3 3\n1 -1\n1 1\n", 7, 8, 1);
  EXPECT_EQ(g.E, 5 * 7);
  EXPECT_EQ(GirthOf(LocalGirths(g)), 4);
}

// The all-ones 3 x 6 base with Z = 31: the greedy search closes no cycle
// shorter than 8, for every seed tried.
TEST(qc_lifting_test, the_all_ones_3_by_6_base_with_z_31_reaches_girth_8) {
  const std::string base = "counts\n1 1 1 1 1 1\n1 1 1 1 1 1\n1 1 1 1 1 1\n";
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    const bipartite_graph g = Lifted(base, 31, 8, seed);
    EXPECT_EQ(g.E, 18 * 31);
    EXPECT_GE(GirthOf(LocalGirths(g)), 8) << "seed " << seed;
    EXPECT_EQ(GirthOf(LocalGirths(g)), GirthByEdgeRemoval(g)) << "seed " << seed;
  }
}

// A count of 2 places two circulants of different shifts: no double edge.
TEST(qc_lifting_test, parallel_circulants_take_different_shifts) {
  shift_table shifts;
  const bipartite_graph g = Lifted("counts\n2 1\n", 3, 6, 4, &shifts);
  ASSERT_EQ(shifts.size(), 2u);
  ASSERT_EQ(shifts[0].size(), 2u);
  EXPECT_NE(shifts[0][0], shifts[0][1]);
  std::set<std::pair<int, int>> edges;
  for (int e = 0; e < g.E; ++e) {
    EXPECT_TRUE(edges.emplace(g.edge_variable[e], g.edge_check[e]).second);
  }
}

TEST(qc_lifting_test, comments_blank_lines_and_any_blanks_are_read) {
  const base_matrix b =
      ReadBaseMatrix("# a base\n\ncounts\n 1\t0 2\n\n# row 2\n0 1 1 \r\n", "b", 4);
  EXPECT_FALSE(b.exponents);
  EXPECT_EQ(b.rows, 2);
  EXPECT_EQ(b.columns, 3);
  EXPECT_EQ(b.entries, (std::vector<int>{1, 0, 2, 0, 1, 1}));
}

}  // namespace
