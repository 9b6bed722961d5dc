// The degree rounding and progressive edge growth: node and edge totals,
// no double edge, the girth against an independent search, the degree-2
// nodes' forest, repeatability, and the girths of two known sizes.
#include "construct/peg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "code/ldpc_code.h"
#include "construct/degree_plan.h"
#include "construct/graph_cycles.h"
#include "construct/growing_graph.h"
#include "tests/construct/construct_support.h"

namespace {

code_ensemble EnsembleOf(const std::string& text) {
  std::istringstream in(text);
  const LDPC_Code code(in);
  return code.ensemble;
}

long long Sum(const std::vector<int>& v) {
  return std::accumulate(v.begin(), v.end(), 0LL);
}

int CountOf(const std::vector<int>& v, int degree) {
  return static_cast<int>(std::count(v.begin(), v.end(), degree));
}

// A GF(64) mapping line; its levels are not used here.
std::string Gf64Mapping() {
  std::ostringstream line;
  line << "m 64";
  for (int s = 0; s < 64; ++s) {
    line << " " << s;
  }
  line << "\n";
  return line.str();
}

struct rounding_case {
  std::string code;
  int N;
  int degree_2_nodes;  // variable nodes of degree 2
  long long edges;
  int M;
  bool adjusted;
};

// Hand-computed: (3,6) is exact; at N = 101 the 303 edges need 51 checks of
// 6 less three sockets; the irregular code's node fractions of 0.3/2 and
// 0.7/3 over SL = 23/60 give 39.13 and 60.87 nodes at N = 100, so 39 and 61
// (the larger remainder), 261 edges, and M = round(261 x (0.5/5 + 0.5/6)) =
// 48 checks: 26.18 and 21.82 of degrees 5 and 6, so 26 and 22, 262 sockets,
// one taken from a check of degree 6.
TEST(degree_plan_test, rounding_meets_the_node_and_edge_totals) {
  const rounding_case cases[] = {
      {"l 3 1\nr 6 1\nm 4 -3 -1 1 3\n", 504, 0, 1512, 252, false},
      {"l 3 1\nr 6 1\nm 4 -3 -1 1 3\n", 101, 0, 303, 51, true},
      {"l 2 0.3\nl 3 0.7\nr 5 0.5\nr 6 0.5\nm 4 -3 -1 1 3\n", 100, 39, 261, 48, true},
      {"l 2 1\nr 4 1\n" + Gf64Mapping(), 96, 96, 192, 48, false},
  };
  for (const rounding_case& c : cases) {
    const degree_plan plan = PlanDegrees(EnsembleOf(c.code), c.N);
    EXPECT_EQ(static_cast<int>(plan.variable_degrees.size()), c.N) << c.code;
    EXPECT_EQ(CountOf(plan.variable_degrees, 2), c.degree_2_nodes) << c.code;
    EXPECT_EQ(plan.edges, c.edges) << c.code;
    EXPECT_EQ(Sum(plan.variable_degrees), plan.edges) << c.code;
    EXPECT_EQ(Sum(plan.check_degrees), plan.edges) << c.code;
    EXPECT_EQ(static_cast<int>(plan.check_degrees.size()), c.M) << c.code;
    EXPECT_EQ(plan.checks_adjusted, c.adjusted) << c.code;
    EXPECT_TRUE(std::is_sorted(plan.variable_degrees.begin(), plan.variable_degrees.end()));
  }
}

TEST(degree_plan_test, the_irregular_check_side_keeps_its_shares) {
  const degree_plan plan =
      PlanDegrees(EnsembleOf("l 2 0.3\nl 3 0.7\nr 5 0.5\nr 6 0.5\nm 4 -3 -1 1 3\n"), 100);
  EXPECT_EQ(CountOf(plan.check_degrees, 5), 27);
  EXPECT_EQ(CountOf(plan.check_degrees, 6), 21);
}

bipartite_graph Peg(const std::string& code, int N, std::uint64_t seed, bool ace = false) {
  xoshiro256ss_generator random;
  random.Seed(seed);
  return ToBipartite(GrowEdges(PlanDegrees(EnsembleOf(code), N), random, ace));
}

void ExpectNoDoubleEdge(const bipartite_graph& g) {
  std::set<std::pair<int, int>> pairs;
  for (int e = 0; e < g.E; ++e) {
    EXPECT_TRUE(pairs.emplace(g.edge_variable[e], g.edge_check[e]).second) << "edge " << e;
  }
}

const std::string REGULAR_3_6 = "l 3 1\nr 6 1\nm 2 0 1\n";
const std::string IRREGULAR = "l 2 0.3\nl 3 0.5\nl 6 0.2\nr 6 0.6\nr 7 0.4\nm 4 -3 -1 1 3\n";
const std::string REGULAR_2_4_GF64 = "l 2 1\nr 4 1\n" + Gf64Mapping();

// Small growths of several ensembles and seeds: the planned degrees are met,
// no pair is joined twice, and the girth of the cycle census agrees with the
// edge-removal search and, where the graph is small enough, with the
// enumeration of every edge subset.
TEST(peg_test, degrees_met_no_double_edge_and_the_girth_of_a_brute_force) {
  struct growth {
    std::string code;
    int N;
  };
  const growth growths[] = {{REGULAR_3_6, 12},
                            {REGULAR_3_6, 40},
                            {IRREGULAR, 30},
                            {REGULAR_2_4_GF64, 10},
                            {REGULAR_2_4_GF64, 24}};
  for (const growth& c : growths) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      const degree_plan plan = PlanDegrees(EnsembleOf(c.code), c.N);
      const bipartite_graph g = Peg(c.code, c.N, seed);
      for (int v = 0; v < g.N; ++v) {
        ASSERT_EQ(g.VariableDegree(v), plan.variable_degrees[v]);
      }
      for (int k = 0; k < g.M; ++k) {
        ASSERT_EQ(g.CheckDegree(k), plan.check_degrees[k]);
      }
      ExpectNoDoubleEdge(g);
      const int girth = GirthOf(LocalGirths(g));
      EXPECT_EQ(girth, GirthByEdgeRemoval(g)) << c.N << " seed " << seed;
      if (g.E <= 20) {
        EXPECT_EQ(girth, BruteForceGirth(CyclesByLength(g, BruteForceCycleSets(g))));
      }
    }
  }
}

// The degree-2 variable nodes, each an edge between two check nodes, form
// a forest when there are fewer of them than check nodes.
TEST(peg_test, degree_2_nodes_form_no_cycle_among_themselves) {
  const std::string code = "l 2 0.25\nl 3 0.75\nr 6 1\nm 2 0 1\n";
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    const bipartite_graph g = Peg(code, 200, seed);
    std::vector<int> parent(g.M);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int x) {
      while (parent[x] != x) {
        x = parent[x] = parent[parent[x]];
      }
      return x;
    };
    int degree_2 = 0;
    for (int v = 0; v < g.N; ++v) {
      if (g.VariableDegree(v) != 2) {
        continue;
      }
      ++degree_2;
      const int a = root(g.edge_check[g.variable_edges[g.variable_start[v]]]);
      const int b = root(g.edge_check[g.variable_edges[g.variable_start[v] + 1]]);
      EXPECT_NE(a, b) << "variable node " << v << " closes a cycle of degree-2 nodes";
      parent[a] = b;
    }
    EXPECT_LT(degree_2, g.M);
    EXPECT_GT(degree_2, 0);
  }
}

// In a regular code every shortest path of one length has the same ACE, so
// ACE keeps every farthest check node and the growth makes the same graph;
// in an irregular one it narrows the choice and makes another valid graph.
TEST(peg_test, ace_narrows_only_irregular_choices) {
  EXPECT_EQ(Peg(REGULAR_3_6, 200, 3, true).edge_check, Peg(REGULAR_3_6, 200, 3).edge_check);
  const bipartite_graph plain = Peg(IRREGULAR, 200, 3);
  const bipartite_graph ace = Peg(IRREGULAR, 200, 3, true);
  EXPECT_NE(ace.edge_check, plain.edge_check);
  ExpectNoDoubleEdge(ace);
  const degree_plan plan = PlanDegrees(EnsembleOf(IRREGULAR), 200);
  for (int v = 0; v < ace.N; ++v) {
    EXPECT_EQ(ace.VariableDegree(v), plan.variable_degrees[v]);
  }
  EXPECT_EQ(GirthOf(LocalGirths(ace)), GirthByEdgeRemoval(ace));
}

TEST(peg_test, the_same_seed_gives_the_same_graph) {
  const bipartite_graph a = Peg(IRREGULAR, 300, 7);
  const bipartite_graph b = Peg(IRREGULAR, 300, 7);
  const bipartite_graph c = Peg(IRREGULAR, 300, 8);
  EXPECT_EQ(a.edge_check, b.edge_check);
  EXPECT_NE(a.edge_check, c.edge_check);
}

// Published progressive-edge-growth codes of the (3,6) ensemble at N = 504
// have girth 8.
TEST(peg_test, regular_3_6_at_504_symbols_reaches_girth_8) {
  const bipartite_graph g = Peg(REGULAR_3_6, 504, 1);
  EXPECT_GE(GirthOf(LocalGirths(g)), 8);
  EXPECT_EQ(GirthOf(LocalGirths(g)), GirthByEdgeRemoval(g));
}

}  // namespace
