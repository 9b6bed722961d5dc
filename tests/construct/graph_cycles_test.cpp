// The girth, local girths and cycle counts against hand-made graphs and
// against brute force over every edge subset of random small graphs.
#include "construct/graph_cycles.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/construct/construct_support.h"

namespace {

// A cycle of length 2n through variable nodes 0 .. n-1 and check nodes 0 ..
// n-1: v_i joins c_i and c_(i+1 mod n).
bipartite_graph Ring(int n) {
  std::vector<std::pair<int, int>> edges;
  for (int i = 0; i < n; ++i) {
    edges.emplace_back(i, i);
    edges.emplace_back(i, (i + 1) % n);
  }
  return GraphOf(n, n, edges);
}

TEST(graph_cycles_test, a_ring_is_one_cycle_through_every_node) {
  const bipartite_graph ring = Ring(5);
  const std::vector<int> local = LocalGirths(ring);
  EXPECT_EQ(local, std::vector<int>(5, 10));
  EXPECT_EQ(GirthOf(local), 10);
  const std::vector<cycle_count> counts = CountCycles(ring, 10, 3);
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0].length, 10);
  EXPECT_EQ(counts[0].total, 1);
  EXPECT_EQ(counts[0].least_through, 1);
  EXPECT_EQ(counts[1].total, 0);
  EXPECT_EQ(counts[2].total, 0);
}

TEST(graph_cycles_test, a_double_edge_is_a_cycle_of_length_two) {
  const bipartite_graph g = GraphOf(2, 2, {{0, 0}, {0, 0}, {0, 1}, {1, 1}});
  EXPECT_EQ(LocalGirth(g, 0), 2);
  EXPECT_EQ(LocalGirth(g, 1), 0);
  EXPECT_EQ(CountCycles(g, 2, 1)[0].total, 1);
}

TEST(graph_cycles_test, a_tree_has_no_girth) {
  const bipartite_graph tree = GraphOf(3, 2, {{0, 0}, {1, 0}, {1, 1}, {2, 1}});
  EXPECT_EQ(GirthOf(LocalGirths(tree)), 0);
}

// The complete graph K(3,3): nine 4-cycles, six 6-cycles.
TEST(graph_cycles_test, the_complete_three_by_three_graph) {
  std::vector<std::pair<int, int>> edges;
  for (int v = 0; v < 3; ++v) {
    for (int c = 0; c < 3; ++c) {
      edges.emplace_back(v, c);
    }
  }
  const bipartite_graph k33 = GraphOf(3, 3, edges);
  const std::vector<cycle_count> counts = CountCycles(k33, 4, 2);
  EXPECT_EQ(counts[0].total, 9);
  EXPECT_EQ(counts[1].total, 6);
  EXPECT_EQ(counts[0].least_through, 6);
  EXPECT_EQ(counts[1].most_through, 6);
}

// Random small graphs, with and without double edges, of every girth: the
// local girth of each variable node and the counts through it of the girth
// and the next two lengths (at and beyond twice the girth too) against the
// brute force.
TEST(graph_cycles_test, every_count_matches_brute_force_on_random_small_graphs) {
  struct shape {
    int N, M, E;
  };
  const shape shapes[] = {{6, 4, 12}, {8, 6, 16}, {10, 8, 18}, {7, 7, 14}, {12, 10, 20}};
  int graphs = 0;
  for (const shape& s : shapes) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed, ++graphs) {
      const bipartite_graph g = RandomSmallGraph(s.N, s.M, s.E, seed);
      const std::vector<std::uint32_t> cycles = BruteForceCycleSets(g);
      const std::vector<long long> all = CyclesByLength(g, cycles);
      const int girth = BruteForceGirth(all);
      const std::vector<int> local = LocalGirths(g);
      ASSERT_EQ(GirthOf(local), girth) << "graph " << graphs;
      for (int v = 0; v < g.N; ++v) {
        const std::vector<long long> through = CyclesByLength(g, cycles, v);
        EXPECT_EQ(local[v], BruteForceGirth(through)) << "graph " << graphs << " node " << v;
        for (int length = girth; girth > 0 && length <= girth + 4 && length <= g.E; length += 2) {
          EXPECT_EQ(CyclesThrough(g, v, length, girth), through[length])
              << "graph " << graphs << " node " << v << " length " << length;
        }
      }
      if (girth > 0) {
        for (const cycle_count& c : CountCycles(g, girth, 3)) {
          EXPECT_EQ(c.total, c.length <= g.E ? all[c.length] : 0) << "graph " << graphs;
        }
      }
    }
  }
}

}  // namespace
