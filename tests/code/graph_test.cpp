// Tests of the random bipartite graph: sizes from the degree distributions,
// structural invariants, the exact order and number of random draws, the
// retry bound, the node lists and the refusals of unusable codes.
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
#include "code/mapping.h"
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

const distribution kRegularLambda = {{3, 1.0}};
const distribution kRegularRho = {{6, 1.0}};
const distribution kIrregularLambda = {{2, 0.3}, {3, 0.7}};
const distribution kIrregularRho = {{5, 0.5}, {6, 0.5}};

mapping test_mapping;

void Build(bipartite_graph& graph, int N, const distribution& lambda, const distribution& rho) {
  graph.Generate(N, lambda.degree.data(), lambda.weight.data(), rho.degree.data(),
                 rho.weight.data(), &test_mapping);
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

int VariableIndex(const bipartite_graph& g, const node* n) {
  return static_cast<int>(static_cast<const variable_node*>(n) - g.variable_nodes);
}
int CheckIndex(const bipartite_graph& g, const node* n) {
  return static_cast<int>(static_cast<const check_node*>(n) - g.check_nodes);
}

const node* NearEnd(const variable_node&, const edge* e) {
  return e->variable;
}
const node* NearEnd(const check_node&, const edge* e) {
  return e->check;
}
const node* FarEnd(const variable_node&, const edge* e) {
  return e->check;
}
const node* FarEnd(const check_node&, const edge* e) {
  return e->variable;
}

// Checks one side: slices laid out one after the other from `cursor`, degrees
// within MaxEdges, every listed edge ending at the node and counted in `seen`.
// Returns the degree sum.
template <class Node>
int CheckSide(const bipartite_graph& g, Node* nodes, int count, edge** cursor,
              std::vector<int>& seen) {
  int degree_sum = 0;
  for (int i = 0; i < count; ++i) {
    Node& n = nodes[i];
    EXPECT_EQ(n.edges, cursor) << "slice of node " << i;
    cursor += n.MaxEdges;
    EXPECT_GE(n.degree, 0);
    EXPECT_LE(n.degree, n.MaxEdges);
    degree_sum += n.degree;
    for (int k = 0; k < n.degree; ++k) {
      const int j = static_cast<int>(n.edges[k] - g.edges);
      EXPECT_TRUE(j >= 0 && j < g.E) << "node " << i << " lists edge " << j;
      if (j < 0 || j >= g.E) {
        continue;
      }
      seen[j]++;
      EXPECT_EQ(NearEnd(n, n.edges[k]), &n);
      EXPECT_EQ(n.Neighbor(k), FarEnd(n, n.edges[k]));
    }
  }
  return degree_sum;
}

// Invariants of every construction; with `simple`, also no double edge, which
// IsConnectedTo must agree with.
void ExpectSoundGraph(const bipartite_graph& g, bool simple = true) {
  std::vector<int> seen_by_variables(g.E), seen_by_checks(g.E);
  edge** after_variables = g.edge_pointers;
  for (int i = 0; i < g.N; ++i) {
    after_variables += g.variable_nodes[i].MaxEdges;
  }
  EXPECT_EQ(CheckSide(g, g.variable_nodes, g.N, g.edge_pointers, seen_by_variables), g.E);
  EXPECT_EQ(CheckSide(g, g.check_nodes, g.M, after_variables, seen_by_checks), g.E);
  for (int j = 0; j < g.E; ++j) {
    EXPECT_EQ(seen_by_variables[j], 1) << "edge " << j;
    EXPECT_EQ(seen_by_checks[j], 1) << "edge " << j;
    const int v = VariableIndex(g, g.edges[j].variable);
    const int c = CheckIndex(g, g.edges[j].check);
    ASSERT_TRUE(v >= 0 && v < g.N && c >= 0 && c < g.M) << "edge " << j;
  }
  if (!simple) {
    return;
  }
  for (int i = 0; i < g.N; ++i) {
    const variable_node& v = g.variable_nodes[i];
    std::set<int> neighbours;
    for (int k = 0; k < v.degree; ++k) {
      EXPECT_TRUE(neighbours.insert(CheckIndex(g, v.edges[k]->check)).second)
          << "double edge at variable node " << i;
    }
    for (int c = 0; c < g.M; ++c) {
      EXPECT_EQ(v.IsConnectedTo(&g.check_nodes[c]), neighbours.count(c) == 1);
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
  EXPECT_EQ(BuildAndCapture(graph, 300, kRegularLambda, kRegularRho),
            "Starting bipartite graph...Done\n");
  EXPECT_EQ(graph.N, 300);
  EXPECT_EQ(graph.M, 150);
  EXPECT_EQ(graph.E, 900);
  for (int i = 0; i < graph.N; ++i) {
    EXPECT_EQ(graph.variable_nodes[i].degree, 3);
    EXPECT_EQ(graph.variable_nodes[i].MaxEdges, 3);
    EXPECT_EQ(graph.variable_nodes[i].id, i);
    EXPECT_EQ(graph.variable_nodes[i].mapping_ptr, &test_mapping);
  }
  for (int i = 0; i < graph.M; ++i) {
    EXPECT_EQ(graph.check_nodes[i].degree, 6);
    EXPECT_EQ(graph.check_nodes[i].MaxEdges, 6);
  }
  ExpectSoundGraph(graph);
}

TEST_F(graph_test, irregular_example_leaves_surplus_sockets_undrawn) {
  Build(graph, 100, kIrregularLambda, kIrregularRho);
  EXPECT_EQ(graph.N, 99);
  EXPECT_EQ(graph.M, 47);
  EXPECT_EQ(graph.E, 256);
  // 39 nodes of degree 2, then 60 of degree 3; the last one owns the two
  // variable sockets beyond E.
  for (int i = 0; i < 98; ++i) {
    EXPECT_EQ(graph.variable_nodes[i].degree, i < 39 ? 2 : 3) << i;
  }
  EXPECT_EQ(graph.variable_nodes[98].degree, 1);
  EXPECT_EQ(graph.variable_nodes[98].MaxEdges, 3);
  EXPECT_EQ(graph.variable_nodes[99].degree, -1);  // record beyond N
  for (int i = 0; i < graph.M; ++i) {
    EXPECT_EQ(graph.check_nodes[i].degree, i < 26 ? 5 : 6) << i;
  }
  EXPECT_EQ(graph.check_nodes[47].degree, -1);  // the 48th planned record
  ExpectSoundGraph(graph);

  node_list<variable_node> variables;
  variables.ListAll(graph.variable_nodes, graph.N);
  EXPECT_EQ(variables.count, 99);
  EXPECT_EQ(&variables[98], &graph.variable_nodes[98]);
}

TEST_F(graph_test, weights_adding_up_just_above_one_build_a_full_graph) {
  const distribution lambda = {{2, 0.33}, {3, 0.56}, {4, 0.11}};
  ASSERT_GT(0.33 + 0.56 + 0.11, 1.0);
  Build(graph, 1000, lambda, kRegularRho);
  // E0 = 2637: 435 + 492 + 72 variable nodes and 439 check nodes, 2634 sockets each.
  EXPECT_EQ(graph.N, 999);
  EXPECT_EQ(graph.M, 439);
  EXPECT_EQ(graph.E, 2634);
  for (int i = 0; i < graph.N; ++i) {
    EXPECT_EQ(graph.variable_nodes[i].degree, graph.variable_nodes[i].MaxEdges);
  }
  ExpectSoundGraph(graph);
}

TEST_F(graph_test, code_without_check_entries_gives_a_graph_without_edges) {
  EXPECT_EQ(BuildAndCapture(graph, 100, kRegularLambda, distribution{}),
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
    Build(graph, 300, kRegularLambda, kRegularRho);
    std::set<int> labels, cosets;
    for (int j = 0; j < graph.E; ++j) {
      labels.insert(graph.edges[j].label.val);
    }
    for (int i = 0; i < graph.N; ++i) {
      cosets.insert(graph.variable_nodes[i].coset_symbol.val);
    }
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
    EXPECT_EQ(graph.edges[j].label.val, 1 + uniform_int(7)) << "label " << j;
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(graph.variable_nodes[i].coset_symbol.val, uniform_int(8)) << "coset " << i;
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
    EXPECT_EQ(VariableIndex(graph, graph.edges[j].variable), variable_sockets[r]) << j;
    EXPECT_EQ(CheckIndex(graph, graph.edges[j].check), check_sockets[s]) << j;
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
  EXPECT_EQ(graph.edges[1].variable, &graph.variable_nodes[0]);
  EXPECT_EQ(graph.edges[1].check, &graph.check_nodes[0]);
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
  Build(graph, 300, kRegularLambda, kRegularRho);
  SeedGenerator(2);
  Build(other, 300, kRegularLambda, kRegularRho);
  ASSERT_EQ(graph.E, other.E);
  int equal_labels = 0;
  for (int j = 0; j < graph.E; ++j) {
    EXPECT_EQ(VariableIndex(graph, graph.edges[j].variable),
              VariableIndex(other, other.edges[j].variable));
    EXPECT_EQ(CheckIndex(graph, graph.edges[j].check), CheckIndex(other, other.edges[j].check));
    equal_labels += graph.edges[j].label == other.edges[j].label;
  }
  EXPECT_LT(equal_labels, graph.E);  // drawn before the reseed, from other states
}

// Same labels, cosets and matching when the same run number is repeated after
// another clock second and another generator state; another run differs.
TEST_F(graph_test, repeatable_runs_reseed_the_matching_from_the_run_number_not_the_clock) {
  auto edge_structure = [](bipartite_graph& g) {
    std::vector<int> structure;
    for (int j = 0; j < g.E; ++j) {
      structure.push_back(VariableIndex(g, g.edges[j].variable));
      structure.push_back(CheckIndex(g, g.edges[j].check));
    }
    return structure;
  };
  GFq::Initialize(16);
  bipartite_graph again;
  bipartite_graph next_run;
  UseRepeatableRuns(77);
  StartRun(3);
  Build(graph, 300, kRegularLambda, kRegularRho);
  FixCalendarTime(kClockSecond + 1);
  SeedGenerator(5);
  StartRun(3);
  Build(again, 300, kRegularLambda, kRegularRho);
  StartRun(4);
  FixCalendarTime(kClockSecond);
  Build(next_run, 300, kRegularLambda, kRegularRho);
  UseClockReseeding();

  EXPECT_EQ(edge_structure(graph), edge_structure(again));
  for (int j = 0; j < graph.E; ++j) {
    ASSERT_EQ(graph.edges[j].label, again.edges[j].label) << j;
  }
  for (int i = 0; i < graph.N; ++i) {
    ASSERT_EQ(graph.variable_nodes[i].coset_symbol, again.variable_nodes[i].coset_symbol) << i;
  }
  EXPECT_NE(edge_structure(graph), edge_structure(next_run));
}

TEST_F(graph_test, generate_replaces_the_graph_and_release_empties_it) {
  Build(graph, 300, kRegularLambda, kRegularRho);
  Build(graph, 100, kIrregularLambda, kIrregularRho);
  EXPECT_EQ(graph.E, 256);
  ExpectSoundGraph(graph);
  graph.Release();
  EXPECT_EQ(graph.N + graph.M + graph.E, 0);
  EXPECT_EQ(graph.variable_nodes, nullptr);
  EXPECT_EQ(graph.check_nodes, nullptr);
  EXPECT_EQ(graph.edges, nullptr);
  EXPECT_EQ(graph.edge_pointers, nullptr);
}

TEST_F(graph_test, list_connected_skips_nodes_without_edges_and_renumbers) {
  check_node nodes[6];
  const int degrees[6] = {2, 0, -1, 3, 0, 1};
  for (int i = 0; i < 6; ++i) {
    nodes[i].degree = degrees[i];
    nodes[i].id = 100 + i;
  }
  node_list<check_node> list;
  list.ListConnected(nodes, 6);
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(list.capacity, 6);
  const int listed[4] = {0, 2, 3, 5};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(&list[k], &nodes[listed[k]]);
    EXPECT_EQ(list[k].id, k);
  }
  EXPECT_EQ(nodes[1].id, 101);  // left out, not renumbered

  list.Clear();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.items, nullptr);
}

// Surplus sockets on one side leave the last nodes of that side without edges:
// check nodes drop out of the check list, variable nodes stay listed.
TEST_F(graph_test, nodes_without_edges_leave_the_check_list_but_not_the_variable_list) {
  // Check side surplus: E0 = 16, 8 variable and 16 check sockets.
  Build(graph, 4, distribution{{2, 0.5}}, distribution{{2, 1.0}});
  ASSERT_EQ(graph.M, 8);
  ASSERT_EQ(graph.E, 8);
  ExpectSoundGraph(graph);
  node_list<check_node> checks;
  checks.ListConnected(graph.check_nodes, graph.M);
  ASSERT_EQ(checks.count, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(&checks[k], &graph.check_nodes[k]);
  }
  EXPECT_EQ(graph.check_nodes[7].degree, 0);

  // Variable side surplus: 16 variable and 8 check sockets.
  Build(graph, 8, distribution{{2, 1.0}}, distribution{{2, 0.5}});
  ASSERT_EQ(graph.N, 8);
  ASSERT_EQ(graph.E, 8);
  ExpectSoundGraph(graph);
  node_list<variable_node> variables;
  variables.ListAll(graph.variable_nodes, graph.N);
  ASSERT_EQ(variables.count, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(&variables[i], &graph.variable_nodes[i]);
    EXPECT_EQ(variables[i].id, i);
    EXPECT_EQ(variables[i].degree, i < 4 ? 2 : 0);
  }
}

TEST_F(graph_test, attachment_beyond_max_edges_stays_within_the_slice) {
  edge first, second, surplus;
  edge sentinel;
  edge* slice[3] = {nullptr, nullptr, &sentinel};
  check_node c;
  c.edges = slice;
  c.degree = 0;
  c.MaxEdges = 2;
  c.AttachEdge(&first);
  c.AttachEdge(&second);
  testing::internal::CaptureStderr();
  c.AttachEdge(&surplus);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MaxEdges exceeded!  degree = 3 MaxEdges = 2\n");
  EXPECT_EQ(c.degree, 2);
  EXPECT_EQ(slice[0], &first);
  EXPECT_EQ(slice[1], &second);
  EXPECT_EQ(slice[2], &sentinel);

  check_node without_slice;
  EXPECT_EXIT(without_slice.AttachEdge(&first), testing::ExitedWithCode(1),
              ExactRegex("Edges not yet allocated, aborting.  \n"));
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
      {"block length 0", 0, kRegularLambda, kRegularRho, "block length 0 is below 1\n"},
      {"negative block length", -5, kRegularLambda, kRegularRho, "block length -5 is below 1\n"},
      // E0 = 11: 6 nodes of degree 1 and 3 of degree 2 need 12 sockets.
      {"lambda sockets beyond E0",
       10,
       {{1, 0.6}, {2, 0.6}},
       kRegularRho,
       "lambda weights need 12 sockets, more than the 11 planned edges\n"},
      {"rho sockets beyond E0",
       4,
       {{2, 1.0}},
       {{1, 1.5}},
       "rho weights need 12 sockets, more than the 8 planned edges\n"},
      {"too short for the distributions", 1, kIrregularLambda, kRegularRho,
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
      {"E0 beyond int", INT_MAX, kRegularLambda, kRegularRho, ""},
      {"tiny weight", 100, {{3, 1e-300}}, kRegularRho, ""},
      {"2 * E0 beyond int", 400000000, kRegularLambda, kRegularRho, ""},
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
  // 3,000,000 edge records of over 1 KiB each.
  EXPECT_EXIT(
      {
        LimitAddressSpace();
        Build(graph, 1000000, kRegularLambda, kRegularRho);
      },
      testing::ExitedWithCode(1), ExactRegex("Error allocating memory\n"));
  EXPECT_EXIT(
      {
        LimitAddressSpace();
        node_list<variable_node> list;
        list.ListAll(graph.variable_nodes, 1 << 28);
      },
      testing::ExitedWithCode(1), ExactRegex("Error allocating memory\n"));
}

}  // namespace
