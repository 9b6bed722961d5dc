// The growing graph's neighbour lists and their conversion to flat arrays.
#include "construct/growing_graph.h"

#include "common/fatal.h"

// Flattens the neighbour lists into two views that share one edge numbering. The walk over the
// variable nodes numbers the edges and tallies them per check node; prefix sums turn the tallies
// into start offsets, and a last pass hands out the edge numbers.
bipartite_graph ToBipartite(const growing_graph& g) {
  bipartite_graph b;
  b.N = static_cast<int>(g.variable_checks.size());
  b.M = static_cast<int>(g.check_variables.size());
  for (const std::vector<int>& checks : g.variable_checks) {
    b.E += static_cast<int>(checks.size());
  }
  AllocateOrFail(b.variable_start, static_cast<std::size_t>(b.N) + 1);
  AllocateOrFail(b.check_start, static_cast<std::size_t>(b.M) + 1);
  AllocateOrFail(b.edge_variable, b.E);
  AllocateOrFail(b.edge_check, b.E);
  AllocateOrFail(b.variable_edges, b.E);
  AllocateOrFail(b.check_edges, b.E);
  b.edge_label.assign(b.E, 1);
  b.coset_symbol.assign(b.N, 0);
  int e = 0;
  for (int v = 0; v < b.N; ++v) {
    b.variable_start[v] = e;
    for (const int c : g.variable_checks[v]) {
      b.edge_variable[e] = v;
      b.edge_check[e] = c;
      b.variable_edges[e] = e;
      // Counting one slot late makes the running sum below yield starts: check degrees 2, 0, 3
      // give 0, 2, 2, 5.
      ++b.check_start[c + 1];
      ++e;
    }
    b.max_edges.push_back(static_cast<int>(g.variable_checks[v].size()));
  }
  b.variable_start[b.N] = e;
  for (int c = 0; c < b.M; ++c) {
    b.check_start[c + 1] += b.check_start[c];
    b.max_edges.push_back(b.check_start[c + 1] - b.check_start[c]);
  }
  // The next free slot per check node, copied so that check_start survives the filling.
  std::vector<int> filled(b.check_start.begin(), b.check_start.end() - 1);
  for (int edge = 0; edge < b.E; ++edge) {
    b.check_edges[filled[b.edge_check[edge]]++] = edge;
  }
  return b;
}
