// Tests of the random bipartite graph: sizes from the degree distributions,
// structural invariants, the exact order and number of random draws, the
// retry bound, the array sizes and the refusals of unusable codes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "code/graph.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "gf/gfq.h"

namespace {

constexpr std::time_t kClockSecond = 1700000000;

struct entry {
  int degree;
  double weight;
};

// A degree table and its weights, ended by -1 and -1.0 as the code reader leaves them.
struct distribution {
  std::vector<int> degree;
  std::vector<double> weight;

  distribution(std::initializer_list<entry> entries) {
    for (const entry& e : entries) {
      degree.push_back(e.degree);
      weight.push_back(e.weight);
    }
    degree.push_back(-1);
    weight.push_back(-1.0);
  }
};

const distribution REGULAR_LAMBDA = {{3, 1.0}};
const distribution REGULAR_RHO = {{6, 1.0}};
const distribution IRREGULAR_LAMBDA = {{2, 0.3}, {3, 0.7}};
const distribution IRREGULAR_RHO = {{5, 0.5}, {6, 0.5}};

void Build(bipartite_graph& graph, int N, const distribution& lambda, const distribution& rho,
           run_seeding& seeding) {
  graph.Generate(N, lambda.degree.data(), lambda.weight.data(), rho.degree.data(),
                 rho.weight.data(), seeding);
}

// Reseeding from the clock, as runs without -d do.
void Build(bipartite_graph& graph, int N, const distribution& lambda, const distribution& rho) {
  run_seeding clock;
  Build(graph, N, lambda, rho, clock);
}

// Builds and returns what the construction wrote on the report stream.
std::string BuildAndCapture(bipartite_graph& graph, int N, const distribution& lambda,
                            const distribution& rho) {
  testing::internal::CaptureStderr();
  Build(graph, N, lambda, rho);
  return testing::internal::GetCapturedStderr();
}

std::string ExactRegex(const std::string& text) {
  std::string regex = "^";
  for (char c : text) {
    if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos) {
      regex += '\\';
    }
    regex += c;
  }
  return regex + "$";
}

// Checks one side's ranges: they follow one another from 0 to E, each within
// the node's degree from the distribution, each listing edges in increasing
// order that end at the node; every edge is listed once (counted in `seen`).
void CheckSide(const std::vector<int>& start, const std::vector<int>& listed,
               const std::vector<int>& edge_end, const int* max_edges, int count,
               std::vector<int>& seen) {
  ASSERT_EQ(start.size(), static_cast<size_t>(count) + 1);
  ASSERT_EQ(listed.size(), edge_end.size());
  EXPECT_EQ(start[0], 0);
  EXPECT_EQ(start[count], static_cast<int>(edge_end.size()));
  for (int i = 0; i < count; ++i) {
    const int degree = start[i + 1] - start[i];
    EXPECT_GE(degree, 0) << "node " << i;
    EXPECT_LE(degree, max_edges[i]) << "node " << i;
    for (int p = start[i]; p < start[i + 1]; ++p) {
      const int j = listed[p];
      ASSERT_TRUE(j >= 0 && j < static_cast<int>(edge_end.size())) << "node " << i;
      seen[j]++;
      EXPECT_EQ(edge_end[j], i) << "edge " << j;
      if (p > start[i]) {
        EXPECT_LT(listed[p - 1], j) << "attachment order of node " << i;
      }
    }
  }
}

// Invariants of every construction; with `simple`, also no double edge.
void ExpectSoundGraph(const bipartite_graph& g, bool simple = true) {
  ASSERT_EQ(g.edge_variable.size(), static_cast<size_t>(g.E));
  ASSERT_EQ(g.edge_check.size(), static_cast<size_t>(g.E));
  ASSERT_EQ(g.edge_label.size(), static_cast<size_t>(g.E));
  ASSERT_EQ(g.coset_symbol.size(), static_cast<size_t>(g.N));
  ASSERT_EQ(g.max_edges.size(), static_cast<size_t>(g.N + g.M));
  std::vector<int> seen_by_variables(g.E), seen_by_checks(g.E);
  CheckSide(g.variable_start, g.variable_edges, g.edge_variable, g.max_edges.data(), g.N,
            seen_by_variables);
  CheckSide(g.check_start, g.check_edges, g.edge_check, g.max_edges.data() + g.N, g.M,
            seen_by_checks);
  for (int j = 0; j < g.E; ++j) {
    EXPECT_EQ(seen_by_variables[j], 1) << "edge " << j;
    EXPECT_EQ(seen_by_checks[j], 1) << "edge " << j;
    ASSERT_TRUE(g.edge_variable[j] >= 0 && g.edge_variable[j] < g.N) << "edge " << j;
    ASSERT_TRUE(g.edge_check[j] >= 0 && g.edge_check[j] < g.M) << "edge " << j;
  }
  if (!simple) {
    return;
  }
  for (int v = 0; v < g.N; ++v) {
    std::set<int> neighbours;
    for (int p = g.variable_start[v]; p < g.variable_start[v + 1]; ++p) {
      EXPECT_TRUE(neighbours.insert(g.edge_check[g.variable_edges[p]]).second)
          << "double edge at variable node " << v;
    }
  }
}

class graph_test : public testing::Test {
 protected:
  void SetUp() override {
    GFq::Initialize(4);
    FixCalendarTime(kClockSecond);
    SeedGenerator(1);
  }
  bipartite_graph graph;
};

TEST_F(graph_test, regular_3_6_code_fills_every_node) {
  EXPECT_EQ(BuildAndCapture(graph, 300, REGULAR_LAMBDA, REGULAR_RHO),
            "Starting bipartite graph...Done\n");
  EXPECT_EQ(graph.N, 300);
  EXPECT_EQ(graph.M, 150);
  EXPECT_EQ(graph.E, 900);
  for (int i = 0; i < graph.N; ++i) {
    EXPECT_EQ(graph.VariableDegree(i), 3);
    EXPECT_EQ(graph.max_edges[i], 3);
  }
  for (int i = 0; i < graph.M; ++i) {
    EXPECT_EQ(graph.CheckDegree(i), 6);
    EXPECT_EQ(graph.max_edges[graph.N + i], 6);
  }
  ExpectSoundGraph(graph);
}

TEST_F(graph_test, irregular_example_leaves_surplus_sockets_undrawn) {
  Build(graph, 100, IRREGULAR_LAMBDA, IRREGULAR_RHO);
  EXPECT_EQ(graph.N, 99);
  EXPECT_EQ(graph.M, 47);
  EXPECT_EQ(graph.E, 256);
  // 39 nodes of degree 2, then 60 of degree 3; the last one owns the two
  // variable sockets beyond E.
  for (int i = 0; i < 98; ++i) {
    EXPECT_EQ(graph.VariableDegree(i), i < 39 ? 2 : 3) << i;
  }
  EXPECT_EQ(graph.VariableDegree(98), 1);
  EXPECT_EQ(graph.max_edges[98], 3);
  // Only what is made is stored: no record of the 100th requested node or of
  // the 48th planned check node.
  EXPECT_EQ(graph.coset_symbol.size(), 99u);
  EXPECT_EQ(graph.check_start.size(), 48u);
  for (int i = 0; i < graph.M; ++i) {
    EXPECT_EQ(graph.CheckDegree(i), i < 26 ? 5 : 6) << i;
  }
  ExpectSoundGraph(graph);
}

TEST_F(graph_test, weights_adding_up_just_above_one_build_a_full_graph) {
  const distribution lambda = {{2, 0.33}, {3, 0.56}, {4, 0.11}};
  ASSERT_GT(0.33 + 0.56 + 0.11, 1.0);
  Build(graph, 1000, lambda, REGULAR_RHO);
  // E0 = 2637: 435 + 492 + 72 variable nodes and 439 check nodes, 2634 sockets each.
  EXPECT_EQ(graph.N, 999);
  EXPECT_EQ(graph.M, 439);
  EXPECT_EQ(graph.E, 2634);
  for (int i = 0; i < graph.N; ++i) {
    EXPECT_EQ(graph.VariableDegree(i), graph.max_edges[i]);
  }
  ExpectSoundGraph(graph);
}

// Weights far below 1 plan six million edges of which 600 are made: every
// array holds what is made, and the 6,000,000 label draws are still taken.
TEST_F(graph_test, arrays_are_sized_by_the_sockets_made) {
  const distribution lambda = {{3, 0.0001}};
  const distribution rho = {{6, 0.0001}};
  SeedGenerator(9);
  Build(graph, 200, lambda, rho);
  EXPECT_EQ(graph.N, 200);
  EXPECT_EQ(graph.M, 100);
  EXPECT_EQ(graph.E, 600);
  for (const std::vector<int>* v : {&graph.edge_variable, &graph.edge_check, &graph.edge_label,
                                    &graph.variable_edges, &graph.check_edges}) {
    EXPECT_EQ(v->capacity(), 600u);
  }
  ExpectSoundGraph(graph);
  SeedGenerator(9);
  for (int j = 0; j < 6000000; ++j) {
    const int label = 1 + uniform_int(3);
    if (j < 600) {
      ASSERT_EQ(graph.edge_label[j], label) << j;
    }
  }
  ASSERT_EQ(graph.coset_symbol[0], uniform_int(4));
}

TEST_F(graph_test, code_without_check_entries_gives_a_graph_without_edges) {
  EXPECT_EQ(BuildAndCapture(graph, 100, REGULAR_LAMBDA, distribution{}),
            "Starting bipartite graph...Done\n");
  EXPECT_EQ(graph.N, 100);
  EXPECT_EQ(graph.M, 0);
  EXPECT_EQ(graph.E, 0);
  ExpectSoundGraph(graph);
}

TEST_F(graph_test, labels_are_nonzero_and_coset_symbols_cover_the_field) {
  for (int q : {2, 4, 7, 8, 64}) {
    SCOPED_TRACE(q);
    GFq::Initialize(q);
    Build(graph, 300, REGULAR_LAMBDA, REGULAR_RHO);
    std::set<int> labels, cosets;
    labels.insert(graph.edge_label.begin(), graph.edge_label.end());
    cosets.insert(graph.coset_symbol.begin(), graph.coset_symbol.end());
    // Every value of the range occurs and nothing outside it does.
    EXPECT_EQ(labels.size(), static_cast<size_t>(q - 1));
    EXPECT_EQ(*labels.begin(), 1);
    EXPECT_EQ(*labels.rbegin(), q - 1);
    EXPECT_EQ(cosets.size(), static_cast<size_t>(q));
    EXPECT_EQ(*cosets.begin(), 0);
    EXPECT_EQ(*cosets.rbegin(), q - 1);
  }
}

// Variable nodes of degree 1 can never double an edge, so the matching draws
// exactly two values per edge and can be replayed here.
TEST_F(graph_test, draws_come_as_labels_coset_symbols_reseed_then_matching) {
  GFq::Initialize(8);
  const distribution lambda = {{1, 1.0}};
  const distribution rho = {{4, 1.0}};
  SeedGenerator(4242);
  Build(graph, 40, lambda, rho);
  ASSERT_EQ(graph.E, 40);
  ASSERT_EQ(graph.M, 10);
  const int after[3] = {NextDraw(), NextDraw(), NextDraw()};

  SeedGenerator(4242);
  for (int j = 0; j < 40; ++j) {
    EXPECT_EQ(graph.edge_label[j], 1 + uniform_int(7)) << "label " << j;
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(graph.coset_symbol[i], uniform_int(8)) << "coset " << i;
  }
  SeedGenerator(static_cast<std::uint32_t>(kClockSecond));
  std::vector<int> variable_sockets, check_sockets;
  for (int i = 0; i < 40; ++i) {
    variable_sockets.push_back(i);
    check_sockets.push_back(i / 4);
  }
  for (int j = 0; j < 40; ++j) {
    const int active = 40 - j;
    const int r = uniform_int(active);
    const int s = uniform_int(active);
    EXPECT_EQ(graph.edge_variable[j], variable_sockets[r]) << j;
    EXPECT_EQ(graph.edge_check[j], check_sockets[s]) << j;
    check_sockets[s] = check_sockets[active - 1];
    variable_sockets[r] = variable_sockets[active - 1];
  }
  EXPECT_EQ(after[0], NextDraw());
  EXPECT_EQ(after[1], NextDraw());
  EXPECT_EQ(after[2], NextDraw());
}

// One variable node and one check node, both of degree 2: the second edge can
// only double the first, so every test fails.
TEST_F(graph_test, exhausted_retries_warn_and_use_one_more_pair_untested) {
  const distribution two = {{2, 1.0}};
  EXPECT_EQ(BuildAndCapture(graph, 1, two, two),
            "Starting bipartite graph...Warning: cycles\nDone\n");
  ASSERT_EQ(graph.E, 2);
  EXPECT_EQ(graph.edge_variable[1], 0);
  EXPECT_EQ(graph.edge_check[1], 0);
  ExpectSoundGraph(graph, false);

  // After the reseed: 2 draws for the first edge, then 101 failed tests and
  // one more pair, 102 pairs for the second.
  const int after[3] = {NextDraw(), NextDraw(), NextDraw()};
  SeedGenerator(static_cast<std::uint32_t>(kClockSecond));
  for (int k = 0; k < 2 + 2 * 102; ++k) {
    NextDraw();
  }
  EXPECT_EQ(after[0], NextDraw());
  EXPECT_EQ(after[1], NextDraw());
  EXPECT_EQ(after[2], NextDraw());
}

TEST_F(graph_test, constructions_in_one_clock_second_share_their_edge_structure) {
  GFq::Initialize(64);
  bipartite_graph other;
  SeedGenerator(1);
  Build(graph, 300, REGULAR_LAMBDA, REGULAR_RHO);
  SeedGenerator(2);
  Build(other, 300, REGULAR_LAMBDA, REGULAR_RHO);
  ASSERT_EQ(graph.E, other.E);
  int equal_labels = 0;
  for (int j = 0; j < graph.E; ++j) {
    EXPECT_EQ(graph.edge_variable[j], other.edge_variable[j]);
    EXPECT_EQ(graph.edge_check[j], other.edge_check[j]);
    equal_labels += graph.edge_label[j] == other.edge_label[j];
  }
  EXPECT_LT(equal_labels, graph.E);  // drawn before the reseed, from other states
}

// Same labels, cosets and matching when the same run number is repeated after
// another clock second and another generator state; another run differs.
TEST_F(graph_test, repeatable_runs_reseed_the_matching_from_the_run_number_not_the_clock) {
  auto edge_structure = [](bipartite_graph& g) {
    std::vector<int> structure;
    for (int j = 0; j < g.E; ++j) {
      structure.push_back(g.edge_variable[j]);
      structure.push_back(g.edge_check[j]);
    }
    return structure;
  };
  GFq::Initialize(16);
  bipartite_graph again;
  bipartite_graph next_run;
  run_seeding seeding = run_seeding::Repeatable(77);
  seeding.StartRun(3);
  Build(graph, 300, REGULAR_LAMBDA, REGULAR_RHO, seeding);
  FixCalendarTime(kClockSecond + 1);
  SeedGenerator(5);
  seeding.StartRun(3);
  Build(again, 300, REGULAR_LAMBDA, REGULAR_RHO, seeding);
  seeding.StartRun(4);
  FixCalendarTime(kClockSecond);
  Build(next_run, 300, REGULAR_LAMBDA, REGULAR_RHO, seeding);

  EXPECT_EQ(edge_structure(graph), edge_structure(again));
  EXPECT_EQ(graph.edge_label, again.edge_label);
  EXPECT_EQ(graph.coset_symbol, again.coset_symbol);
  EXPECT_NE(edge_structure(graph), edge_structure(next_run));
}

TEST_F(graph_test, generate_replaces_the_graph_and_release_empties_it) {
  Build(graph, 300, REGULAR_LAMBDA, REGULAR_RHO);
  Build(graph, 100, IRREGULAR_LAMBDA, IRREGULAR_RHO);
  EXPECT_EQ(graph.E, 256);
  ExpectSoundGraph(graph);
  graph.Release();
  EXPECT_EQ(graph.N + graph.M + graph.E, 0);
  for (const std::vector<int>* v :
       {&graph.variable_start, &graph.variable_edges, &graph.check_start, &graph.check_edges,
        &graph.edge_variable, &graph.edge_check, &graph.edge_label, &graph.coset_symbol,
        &graph.max_edges}) {
    EXPECT_EQ(v->capacity(), 0u);
  }
}

TEST_F(graph_test, sizes_reach_the_caller_after_the_draws_and_before_the_matching) {
  SeedGenerator(3);
  graph_sizes seen;
  int draw_then = -1;
  testing::internal::CaptureStderr();
  run_seeding clock;
  graph.Generate(100, IRREGULAR_LAMBDA.degree.data(), IRREGULAR_LAMBDA.weight.data(),
                 IRREGULAR_RHO.degree.data(), IRREGULAR_RHO.weight.data(), clock,
                 [&](const graph_sizes& sizes) {
                   seen = sizes;
                   draw_then = NextDraw();
                   EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
                   testing::internal::CaptureStderr();
                 });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Starting bipartite graph...Done\n");
  EXPECT_EQ(seen.N, 99);
  EXPECT_EQ(seen.M, 47);
  EXPECT_EQ(seen.E, 256);
  SeedGenerator(3);
  for (int k = 0; k < 260 + 100; ++k) {
    NextDraw();  // the labels of E0 = 260 planned edges, the coset symbols of 100 nodes
  }
  EXPECT_EQ(draw_then, NextDraw());
}

// Surplus sockets on one side leave the last nodes of that side without edges:
// their ranges are empty.
TEST_F(graph_test, surplus_sockets_leave_the_last_nodes_without_edges) {
  // Check side surplus: E0 = 16, 8 variable and 16 check sockets.
  Build(graph, 4, distribution{{2, 0.5}}, distribution{{2, 1.0}});
  ASSERT_EQ(graph.M, 8);
  ASSERT_EQ(graph.E, 8);
  ExpectSoundGraph(graph);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(graph.CheckDegree(c), c < 4 ? 2 : 0) << c;
  }

  // Variable side surplus: 16 variable and 8 check sockets.
  Build(graph, 8, distribution{{2, 1.0}}, distribution{{2, 0.5}});
  ASSERT_EQ(graph.N, 8);
  ASSERT_EQ(graph.E, 8);
  ExpectSoundGraph(graph);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(graph.VariableDegree(i), i < 4 ? 2 : 0) << i;
  }
}

struct refusal {
  const char* name;
  int N;
  distribution lambda;
  distribution rho;
  const char* message;
};

// The checks that hold for every block length are made when the code file is
// read (ensemble_checks_test); these depend on the block length.
TEST_F(graph_test, unusable_codes_and_block_lengths_are_refused_before_drawing) {
  const std::string prefix = "bipartite_graph::Generate: ";
  const refusal cases[] = {
      {"block length 0", 0, REGULAR_LAMBDA, REGULAR_RHO, "block length 0 is below 1\n"},
      {"negative block length", -5, REGULAR_LAMBDA, REGULAR_RHO, "block length -5 is below 1\n"},
      // E0 = 11: 6 nodes of degree 1 and 3 of degree 2 need 12 sockets.
      {"lambda sockets beyond E0",
       10,
       {{1, 0.6}, {2, 0.6}},
       REGULAR_RHO,
       "lambda weights need 12 sockets, more than the 11 planned edges\n"},
      {"rho sockets beyond E0",
       4,
       {{2, 1.0}},
       {{1, 1.5}},
       "rho weights need 12 sockets, more than the 8 planned edges\n"},
      {"too short for the distributions", 1, IRREGULAR_LAMBDA, REGULAR_RHO,
       "block length 1 gives no variable nodes\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(Build(graph, c.N, c.lambda, c.rho), testing::ExitedWithCode(1),
                ExactRegex(prefix + c.message));
  }
}

TEST_F(graph_test, counts_beyond_int_report_error_allocating_memory) {
  const refusal cases[] = {
      {"E0 beyond int", INT_MAX, REGULAR_LAMBDA, REGULAR_RHO, ""},
      {"tiny weight", 100, {{3, 1e-300}}, REGULAR_RHO, ""},
      {"2 * E0 beyond int", 400000000, REGULAR_LAMBDA, REGULAR_RHO, ""},
      {"M0 beyond int", 10000000, {{1, 1.0}}, {{1, 1000.0}}, ""},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(Build(graph, c.N, c.lambda, c.rho), testing::ExitedWithCode(1),
                ExactRegex("Error allocating memory\n"));
  }
}

// Leaves the process 256 MiB of address space beyond what it uses now.
void LimitAddressSpace() {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
    std::_Exit(2);
  }
  std::fclose(statm);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
  setrlimit(RLIMIT_AS, &limit);
}

TEST_F(graph_test, arrays_that_cannot_be_had_report_error_allocating_memory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  // 30,000,000 edges: their index arrays alone take 600 MB.
  EXPECT_EXIT(
      {
        LimitAddressSpace();
        Build(graph, 10000000, REGULAR_LAMBDA, REGULAR_RHO);
      },
      testing::ExitedWithCode(1), ExactRegex("Error allocating memory\n"));
}

}  // namespace
