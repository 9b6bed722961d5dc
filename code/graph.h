// The random bipartite (Tanner) graph of one run, as flat integer arrays: each
// node's range of edges, and each edge's variable node, check node and label.
#pragma once

#include <functional>
#include <vector>

class run_seeding;

// The realised counts of a graph, known before its sockets are matched.
struct graph_sizes {
  int N = 0;  // variable nodes made
  int M = 0;  // check nodes made
  int E = 0;  // edges that the matching will make
};

// Edge j is the j-th edge made by the matching. The edges of variable node v
// are variable_edges[variable_start[v] .. variable_start[v + 1]), in the order
// in which they were attached (increasing j); likewise for check node c in
// check_edges from check_start. A node may end with fewer edges than its
// degree in the distribution (surplus sockets are never drawn), possibly none.
class bipartite_graph {
 public:
  int N = 0;
  int M = 0;
  int E = 0;
  std::vector<int> variable_start;  // N + 1 entries
  std::vector<int> variable_edges;  // E edge indices
  std::vector<int> check_start;     // M + 1 entries
  std::vector<int> check_edges;     // E edge indices
  std::vector<int> edge_variable;   // E variable nodes
  std::vector<int> edge_check;      // E check nodes
  std::vector<int> edge_label;      // E nonzero labels (field element values)
  std::vector<int> coset_symbol;    // N field element values
  std::vector<int> max_edges;       // N + M: degree given by the distribution,
                                    // variable nodes first, then check nodes

  int VariableDegree(int v) const { return variable_start[v + 1] - variable_start[v]; }
  int CheckDegree(int c) const { return check_start[c + 1] - check_start[c]; }

  // Replaces the graph by a new random one with about p_N variable nodes over
  // the current field. The degree tables end with degree -1. Draws, in this
  // order: one label for every planned edge, one coset symbol for each of the
  // p_N requested nodes, then the reseed that `seeding` makes (from the clock,
  // or from the run number of a repeatable run) and the matching; only
  // the edges and nodes made are kept. `before_matching`, when given, is
  // called with the realised sizes after the draws of labels and coset
  // symbols and before "Starting bipartite graph..." is written. Ends the
  // process when the distributions or p_N cannot give a graph, or when memory
  // cannot be had.
  void Generate(int p_N, const int* lambda_degree, const double* lambda_weight,
                const int* rho_degree, const double* rho_weight, run_seeding& seeding,
                const std::function<void(const graph_sizes&)>& before_matching = {});

  // Empties every array and sets the counts to 0.
  void Release();
};
