// The random bipartite graph of one run: planning its size from the degree
// distributions, drawing labels and coset symbols, the socket matching with its
// bounded retry against double edges, and the decoder's node lists.
#include "code/graph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <ostream>

#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"

namespace {

// A drawn pair is tested against double edges at most this many times; after
// the last failed test one more pair is drawn and used untested.
constexpr int MAX_PAIR_TESTS = 101;

[[noreturn]] void FailAllocation() {
  Fail("Error allocating memory\n");
}

// Starts a refusal of the construction; the caller ends the line and exits.
std::ostream& GenerateFault() {
  return report << "bipartite_graph::Generate: ";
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
    GenerateFault() << side << " weights need " << sockets << " sockets, more than the "
                    << planned_edges << " planned edges\n";
    ExitWithFailure();
  }
}

// Checks the code and the block length and plans every count, before anything
// is allocated or drawn; ends the process when they cannot give a graph.
graph_plan PlanGraph(int p_N, const int* lambda_degree, const double* lambda_weight,
                     const int* rho_degree, const double* rho_weight) {
  if (p_N < 1) {
    GenerateFault() << "block length " << p_N << " is below 1\n";
    ExitWithFailure();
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
    GenerateFault() << "lambda weights give " << variables.nodes
                    << " variable nodes, more than N = " << p_N << "\n";
    ExitWithFailure();
  }
  if (checks.nodes > plan.check_nodes) {
    GenerateFault() << "rho weights give " << checks.nodes
                    << " check nodes, more than M0 = " << plan.check_nodes << "\n";
    ExitWithFailure();
  }
  if (variables.nodes == 0.0) {
    GenerateFault() << "block length " << p_N << " gives no variable nodes\n";
    ExitWithFailure();
  }
  return plan;
}

// Makes the nodes of every table entry in table order: each gets its slice at
// `cursor`, degree 0, MaxEdges d, its index as id, and d sockets appended to
// `sockets` (room for E0 entries, enough by the plan). Returns the socket
// count; `node_count` receives the number of nodes made.
template <class Node>
int MakeNodes(Node* nodes, const int* degree, const double* weight, int planned_edges,
              Node** sockets, edge**& cursor, int& node_count) {
  int socket_count = 0;
  int index = 0;
  for (int i = 0; degree[i] != -1; ++i) {
    const int k = static_cast<int>(NodesForEntry(planned_edges, weight[i], degree[i]));
    for (int made = 0; made < k; ++made, ++index) {
      Node& made_node = nodes[index];
      for (int socket = 0; socket < degree[i]; ++socket) {
        sockets[socket_count++] = &made_node;
      }
      made_node.edges = cursor;
      made_node.degree = 0;
      made_node.MaxEdges = degree[i];
      made_node.id = index;
      cursor += degree[i];
    }
  }
  node_count = index;
  return socket_count;
}

// Draws the variable-side index r, then the check-side index s, among the
// first `active` sockets, and redraws both while they would double an edge,
// within the retry bound.
void DrawSocketPair(variable_node* const* variable_sockets, check_node* const* check_sockets,
                    int active, int& r, int& s) {
  r = uniform_int(active);
  s = uniform_int(active);
  int failed_tests = 0;
  while (variable_sockets[r]->IsConnectedTo(check_sockets[s])) {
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
    report << "right index or left_index exceed range\n"
           << "right_index = " << s << " left_index = " << r << " E = " << E
           << " left_index = " << r << "\n";
    ExitWithFailure();
  }
}

}  // namespace

void node::AttachEdge(edge* e) {
  if (degree == -1) {
    Fail("Edges not yet allocated, aborting.  \n");
  }
  if (degree < MaxEdges) {
    edges[degree] = e;
    ++degree;
    return;
  }
  // The socket lists never get here. The slice has no room: the edge keeps its
  // ends but is not listed by this node, so degree stays MaxEdges.
  report << "MaxEdges exceeded! "
         << " degree = " << degree + 1 << " MaxEdges = " << MaxEdges << "\n";
}

node* check_node::Neighbor(int i) {
  return edges[i]->variable;
}

node* variable_node::Neighbor(int i) {
  return edges[i]->check;
}

bool variable_node::IsConnectedTo(const check_node* c) const {
  for (int i = 0; i < degree; ++i) {
    if (edges[i]->check == c) {
      return true;
    }
  }
  return false;
}

bipartite_graph::~bipartite_graph() {
  Release();
}

void bipartite_graph::Release() {
  delete[] variable_nodes;
  delete[] check_nodes;
  delete[] edges;
  delete[] edge_pointers;
  variable_nodes = nullptr;
  check_nodes = nullptr;
  edges = nullptr;
  edge_pointers = nullptr;
  N = 0;
  M = 0;
  E = 0;
}

// Draw order, on which every later number of a run depends: the labels of the
// E0 edges, the coset symbols of the p_N variable-node records, the reseed
// (from the clock, or from the run number in repeatable runs), then the
// matching.
void bipartite_graph::Generate(int p_N, const int* lambda_degree, const double* lambda_weight,
                               const int* rho_degree, const double* rho_weight,
                               const mapping* p_mapping) {
  const graph_plan plan = PlanGraph(p_N, lambda_degree, lambda_weight, rho_degree, rho_weight);
  const int E0 = plan.edges;
  Release();

  edges = new (std::nothrow) edge[E0];
  variable_nodes = new (std::nothrow) variable_node[p_N];
  check_nodes = new (std::nothrow) check_node[plan.check_nodes];
  edge_pointers = new (std::nothrow) edge*[2 * E0];
  if (edges == nullptr || variable_nodes == nullptr || check_nodes == nullptr ||
      edge_pointers == nullptr) {
    FailAllocation();
  }
  for (int j = 0; j < E0; ++j) {
    edges[j].label = GFq(1 + uniform_int(GFq::q - 1));
  }
  for (int i = 0; i < p_N; ++i) {
    variable_nodes[i].coset_symbol = GFq(uniform_int(GFq::q));
  }

  variable_node** variable_sockets = new (std::nothrow) variable_node*[E0];
  check_node** check_sockets = new (std::nothrow) check_node*[E0];
  if (variable_sockets == nullptr || check_sockets == nullptr) {
    FailAllocation();
  }
  edge** cursor = edge_pointers;
  const int variable_socket_count =
      MakeNodes(variable_nodes, lambda_degree, lambda_weight, E0, variable_sockets, cursor, N);
  for (int i = 0; i < N; ++i) {
    variable_nodes[i].mapping_ptr = p_mapping;
  }
  const int check_socket_count =
      MakeNodes(check_nodes, rho_degree, rho_weight, E0, check_sockets, cursor, M);
  E = std::min(variable_socket_count, check_socket_count);

  ReseedForGraphConstruction();
  report << "Starting bipartite graph...";
  for (int j = 0; j < E; ++j) {
    const int active = E - j;
    int r = 0;
    int s = 0;
    DrawSocketPair(variable_sockets, check_sockets, active, r, s);
    CheckSocketRange(r, s, active, E);
    edge& made = edges[j];
    made.variable = variable_sockets[r];
    made.check = check_sockets[s];
    made.variable->AttachEdge(&made);
    made.check->AttachEdge(&made);
    // Constant-time removal: the last active socket takes the used one's place.
    check_sockets[s] = check_sockets[active - 1];
    variable_sockets[r] = variable_sockets[active - 1];
  }
  report << "Done\n";
  delete[] variable_sockets;
  delete[] check_sockets;
}

template <class Node>
void node_list<Node>::Clear() {
  if (capacity > 0) {
    delete[] items;
  }
  items = nullptr;
  count = 0;
  capacity = 0;
}

// Replaces the items by room for n pointers (none for n <= 0).
template <class Node>
void node_list<Node>::Allocate(int n) {
  Clear();
  if (n <= 0) {
    return;
  }
  items = new (std::nothrow) Node*[n];
  if (items == nullptr) {
    FailAllocation();
  }
  capacity = n;
}

template <class Node>
void node_list<Node>::ListAll(Node* nodes, int n) {
  Allocate(n);
  for (int i = 0; i < n; ++i) {
    nodes[i].id = i;
    items[count++] = &nodes[i];
  }
}

template <class Node>
void node_list<Node>::ListConnected(Node* nodes, int n) {
  Allocate(n);
  for (int i = 0; i < n; ++i) {
    if (nodes[i].degree != 0) {
      nodes[i].id = count;
      items[count++] = &nodes[i];
    }
  }
}

template class node_list<variable_node>;
template class node_list<check_node>;
