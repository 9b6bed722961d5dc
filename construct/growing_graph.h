// A Tanner graph while it is being built: each node's neighbours in the
// order in which its edges were made, and the conversion to the graph
// records that the graph file writer and the cycle counts take.
#pragma once

#include <vector>

#include "code/graph.h"

struct growing_graph {
  std::vector<std::vector<int>> variable_checks;  // per variable node
  std::vector<std::vector<int>> check_variables;  // per check node

  growing_graph(int N, int M) : variable_checks(N), check_variables(M) {}

  void Join(int v, int c) {
    variable_checks[v].push_back(c);
    check_variables[c].push_back(v);
  }
};

// The graph with its edges numbered variable by variable, each variable's in
// the order they were made; every label 1 and every coset symbol 0.
bipartite_graph ToBipartite(const growing_graph& g);
