// The library's graph: the core's bipartite graph and its field size.
#pragma once

#include "code/graph.h"

namespace nbldpc::detail {

struct graph_data {
  bipartite_graph graph;
  int q = 0;
};

}  // namespace nbldpc::detail
