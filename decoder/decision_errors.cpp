// Symbol, bit and parity-check errors of a run's decisions.
#include "decoder/decision_errors.h"

#include <bit>

#include "gf/gfq.h"

namespace {

// Check node c's parity sum_j h_j * x_j over its edges.
GFq ParityOf(const bipartite_graph& graph, int c, std::span<const symbol_value> decisions) {
  GFq sum(0);
  for (int p = graph.check_start[c]; p < graph.check_start[c + 1]; ++p) {
    const int j = graph.check_edges[p];
    sum += GFq(graph.edge_label[j]) * GFq(decisions[graph.edge_variable[j]]);
  }
  return sum;
}

}  // namespace

decision_errors CountDecisionErrors(const bipartite_graph& graph,
                                    std::span<const symbol_value> decisions) {
  decision_errors errors;
  errors.symbols = graph.N;
  errors.bits = static_cast<long long>(graph.N) * GFq::log_2_q;
  errors.checks = graph.M;
  for (int v = 0; v < graph.N; ++v) {
    if (decisions[v] != 0) {
      ++errors.symbol_errors;
      errors.bit_errors += std::popcount(static_cast<unsigned>(decisions[v]));
    }
  }
  for (int c = 0; c < graph.M; ++c) {
    if (!(ParityOf(graph, c, decisions) == GFq(0))) {
      ++errors.unsatisfied_checks;
    }
  }
  return errors;
}
