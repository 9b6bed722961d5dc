// The library's graph: the core's bipartite graph and its field.
#pragma once

#include "code/graph.h"

class galois_field;

namespace nbldpc::detail {

struct graph_data {
  bipartite_graph graph;
  int q = 0;
  const galois_field* field = nullptr;  // shared, read-only, lives as long as the process
};

}  // namespace nbldpc::detail
