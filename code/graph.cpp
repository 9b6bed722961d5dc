// The random bipartite graph of one run: planning its size from the degree
// distributions, drawing labels and coset symbols, the socket matching with its
// bounded retry against double edges, and the flat arrays of its connections.
#include "code/graph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <ostream>
#include <vector>

#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "gf/gfq.h"

namespace {

// A drawn pair is tested against double edges at most this many times; after
// the last failed test one more pair is drawn and used untested.
constexpr int MAX_PAIR_TESTS = 101;

// A refusal of the construction, with its line end.
template <class... Parts>
[[noreturn]] void RefuseGraph(const Parts&... parts) {
  Fail("bipartite_graph::Generate: ", parts..., "\n");
}

// Sum of weight / degree over a table, in table order: nodes per edge.
double SumOverDegree(const int* degree, const double* weight) {
  double sum = 0.0;
  for (int i = 0; degree[i] != -1; ++i) {
    sum += weight[i] / static_cast<double>(degree[i]);
  }
  return sum;
}

// Nodes of degree d that weight w gets from the planned edges, floor(E0 * w / d).
// Planning and building both count through here, so they agree exactly.
double NodesForEntry(int planned_edges, double w, int d) {
  return std::floor(static_cast<double>(planned_edges) * w / static_cast<double>(d));
}

// What one side's table will make. Counted in double so that weights far above
// 1 give a large count rather than a wrapped one; while a side fits in E0
// sockets every partial sum is an exact integer.
struct side_plan {
  double nodes = 0.0;
  double sockets = 0.0;
};

side_plan PlanSide(const int* degree, const double* weight, int planned_edges) {
  side_plan plan;
  for (int i = 0; degree[i] != -1; ++i) {
    const double k = NodesForEntry(planned_edges, weight[i], degree[i]);
    plan.nodes += k;
    plan.sockets += k * static_cast<double>(degree[i]);
  }
  return plan;
}

// Array sizes of a construction: E0 edges and M0 check-node records.
struct graph_plan {
  int edges = 0;
  int check_nodes = 0;
};

// Weights that add up to more than 1 are accepted as long as their sockets
// fit the E0 entries of the side's socket list.
void RefuseSocketSurplus(const char* side, double sockets, int planned_edges) {
  if (sockets > planned_edges) {
    RefuseGraph(side, " weights need ", sockets, " sockets, more than the ", planned_edges,
                " planned edges");
  }
}

// Checks the code and the block length and plans every count, before anything
// is allocated or drawn; ends the process when they cannot give a graph.
graph_plan PlanGraph(int p_N, const int* lambda_degree, const double* lambda_weight,
                     const int* rho_degree, const double* rho_weight) {
  if (p_N < 1) {
    RefuseGraph("block length ", p_N, " is below 1");
  }
  const double SL = SumOverDegree(lambda_degree, lambda_weight);
  const double SR = SumOverDegree(rho_degree, rho_weight);
  const double planned_edges = std::floor(p_N / SL);
  const double planned_checks = std::ceil(p_N * (SR / SL));
  // The edge-pointer buffer holds 2 * E0 entries, so E0 must stay within half
  // the int range; a NaN or infinite count fails these tests too.
  if (!(planned_edges <= INT_MAX / 2) || !(planned_checks <= INT_MAX)) {
    FailAllocation();
  }
  graph_plan plan;
  plan.edges = static_cast<int>(planned_edges);
  plan.check_nodes = static_cast<int>(planned_checks);

  const side_plan variables = PlanSide(lambda_degree, lambda_weight, plan.edges);
  const side_plan checks = PlanSide(rho_degree, rho_weight, plan.edges);
  // Each side within E0 sockets also keeps all slices within 2 * E0 entries.
  RefuseSocketSurplus("lambda", variables.sockets, plan.edges);
  RefuseSocketSurplus("rho", checks.sockets, plan.edges);
  if (variables.nodes > p_N) {
    RefuseGraph("lambda weights give ", variables.nodes, " variable nodes, more than N = ", p_N);
  }
  if (checks.nodes > plan.check_nodes) {
    RefuseGraph("rho weights give ", checks.nodes,
                " check nodes, more than M0 = ", plan.check_nodes);
  }
  if (variables.nodes == 0.0) {
    RefuseGraph("block length ", p_N, " gives no variable nodes");
  }
  return plan;
}

// What one side's table makes: the degree of each node in table order, so node
// i owns the sockets socket_start[i] .. socket_start[i + 1) (its degree).
struct side_nodes {
  std::vector<int> degree;
  std::vector<int> socket_start;
  int Count() const { return static_cast<int>(degree.size()); }
  int Sockets() const { return socket_start.empty() ? 0 : socket_start.back(); }
};

// The nodes of every table entry in table order: floor(E0 * w / d) nodes of
// degree d each. The plan has checked that they fit the planned counts.
side_nodes MakeNodes(const int* degree, const double* weight, int planned_edges) {
  const side_plan plan = PlanSide(degree, weight, planned_edges);
  side_nodes nodes;
  try {
    nodes.degree.reserve(static_cast<std::size_t>(plan.nodes));
    nodes.socket_start.reserve(static_cast<std::size_t>(plan.nodes) + 1);
  } catch (const std::bad_alloc&) {
    FailAllocation();
  }
  nodes.socket_start.push_back(0);
  for (int i = 0; degree[i] != -1; ++i) {
    const int k = static_cast<int>(NodesForEntry(planned_edges, weight[i], degree[i]));
    for (int made = 0; made < k; ++made) {
      nodes.degree.push_back(degree[i]);
      nodes.socket_start.push_back(nodes.socket_start.back() + degree[i]);
    }
  }
  return nodes;
}

// The socket list of one side: node i appears degree(i) times, in node order.
void ListSockets(const side_nodes& nodes, std::vector<int>& sockets) {
  AllocateOrFail(sockets, static_cast<std::size_t>(nodes.Sockets()));
  for (int i = 0; i < nodes.Count(); ++i) {
    for (int s = nodes.socket_start[i]; s < nodes.socket_start[i + 1]; ++s) {
      sockets[s] = i;
    }
  }
}

// The variable nodes' edges while the matching runs: node v's attached check
// nodes in slots[socket_start[v] ..], `attached[v]` of them.
struct attachment {
  const side_nodes& variables;
  std::vector<int> slots;
  std::vector<int> attached;

  bool IsConnected(int v, int c) const {
    const int* first = slots.data() + variables.socket_start[v];
    for (int k = 0; k < attached[v]; ++k) {
      if (first[k] == c) {
        return true;
      }
    }
    return false;
  }

  void Attach(int v, int c) {
    // The socket lists give each node exactly its degree in sockets, each used
    // once, so a full slice cannot be reached; it would only be warned about.
    if (attached[v] == variables.degree[v]) {
      report << "MaxEdges exceeded! "
             << " degree = " << attached[v] + 1 << " MaxEdges = " << variables.degree[v] << "\n";
      return;
    }
    slots[variables.socket_start[v] + attached[v]] = c;
    ++attached[v];
  }
};

// Draws the variable-side index r, then the check-side index s, among the
// first `active` sockets, and redraws both while they would double an edge,
// within the retry bound.
void DrawSocketPair(const attachment& edges, const std::vector<int>& variable_sockets,
                    const std::vector<int>& check_sockets, int active, int& r, int& s) {
  r = uniform_int(active);
  s = uniform_int(active);
  int failed_tests = 0;
  while (edges.IsConnected(variable_sockets[r], check_sockets[s])) {
    r = uniform_int(active);
    s = uniform_int(active);
    if (++failed_tests == MAX_PAIR_TESTS) {
      report << "Warning: cycles\n";
      return;
    }
  }
}

void CheckSocketRange(int r, int s, int active, int E) {
  if (r >= active || s >= active) {
    Fail("right index or left_index exceed range\n", "right_index = ", s, " left_index = ", r,
         " E = ", E, " left_index = ", r, "\n");
  }
}

// Node ranges from the edges' ends: `start` gets count + 1 entries and
// `listed` the edges of each node in increasing edge order.
void ListEdgesByNode(const std::vector<int>& edge_end, int count, std::vector<int>& start,
                     std::vector<int>& listed) {
  AllocateOrFail(start, static_cast<std::size_t>(count) + 1);
  for (const int node : edge_end) {
    ++start[node + 1];
  }
  for (int i = 0; i < count; ++i) {
    start[i + 1] += start[i];
  }
  AllocateOrFail(listed, edge_end.size());
  std::vector<int> cursor;
  AllocateOrFail(cursor, static_cast<std::size_t>(count));
  for (int j = 0; j < static_cast<int>(edge_end.size()); ++j) {
    const int node = edge_end[j];
    listed[start[node] + cursor[node]++] = j;
  }
}

}  // namespace

void bipartite_graph::Release() {
  N = 0;
  M = 0;
  E = 0;
  for (std::vector<int>* v :
       {&variable_start, &variable_edges, &check_start, &check_edges, &edge_variable, &edge_check,
        &edge_label, &coset_symbol, &max_edges}) {
    std::vector<int>().swap(*v);
  }
}

// Draw order, on which every later number of a run depends: the labels of the
// E0 planned edges, the coset symbols of the p_N requested nodes, the reseed
// (from the clock, or from the run number in repeatable runs), then the
// matching. Only what is made is stored.
void bipartite_graph::Generate(int p_N, const int* lambda_degree, const double* lambda_weight,
                               const int* rho_degree, const double* rho_weight,
                               run_seeding& seeding,
                               const std::function<void(const graph_sizes&)>& before_matching) {
  const graph_plan plan = PlanGraph(p_N, lambda_degree, lambda_weight, rho_degree, rho_weight);
  const int E0 = plan.edges;
  Release();

  const side_nodes variables = MakeNodes(lambda_degree, lambda_weight, E0);
  const side_nodes checks = MakeNodes(rho_degree, rho_weight, E0);
  N = variables.Count();
  M = checks.Count();
  E = std::min(variables.Sockets(), checks.Sockets());
  std::vector<int> variable_sockets;
  std::vector<int> check_sockets;
  ListSockets(variables, variable_sockets);
  ListSockets(checks, check_sockets);
  attachment attached{variables, {}, {}};
  AllocateOrFail(attached.slots, static_cast<std::size_t>(variables.Sockets()));
  AllocateOrFail(attached.attached, static_cast<std::size_t>(N));
  AllocateOrFail(edge_variable, static_cast<std::size_t>(E));
  AllocateOrFail(edge_check, static_cast<std::size_t>(E));
  AllocateOrFail(edge_label, static_cast<std::size_t>(E));
  AllocateOrFail(coset_symbol, static_cast<std::size_t>(N));
  AllocateOrFail(max_edges, static_cast<std::size_t>(N) + M);
  std::copy(variables.degree.begin(), variables.degree.end(), max_edges.begin());
  std::copy(checks.degree.begin(), checks.degree.end(), max_edges.begin() + N);

  for (int j = 0; j < E0; ++j) {
    const int label = 1 + uniform_int(GFq::q - 1);
    if (j < E) {
      edge_label[j] = label;
    }
  }
  for (int i = 0; i < p_N; ++i) {
    const int coset = uniform_int(GFq::q);
    if (i < N) {
      coset_symbol[i] = coset;
    }
  }
  if (before_matching) {
    before_matching(graph_sizes{N, M, E});
  }

  seeding.ReseedForGraphConstruction();
  report << "Starting bipartite graph...";
  for (int j = 0; j < E; ++j) {
    const int active = E - j;
    int r = 0;
    int s = 0;
    DrawSocketPair(attached, variable_sockets, check_sockets, active, r, s);
    CheckSocketRange(r, s, active, E);
    edge_variable[j] = variable_sockets[r];
    edge_check[j] = check_sockets[s];
    attached.Attach(edge_variable[j], edge_check[j]);
    // Constant-time removal: the last active socket takes the used one's place.
    check_sockets[s] = check_sockets[active - 1];
    variable_sockets[r] = variable_sockets[active - 1];
  }
  report << "Done\n";
  ListEdgesByNode(edge_variable, N, variable_start, variable_edges);
  ListEdgesByNode(edge_check, M, check_start, check_edges);
}
