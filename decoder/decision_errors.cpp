// Symbol, bit and parity-check errors of a run's decisions.
#include "decoder/decision_errors.h"

#include <bit>

#include "gf/galois_field.h"
#include "gf/gfq.h"

namespace {

// Check node c's parity sum_j h_j * x_j over its edges.
int ParityOf(const galois_field& field, const bipartite_graph& graph, int c,
             std::span<const symbol_value> decisions) {
  int sum = 0;
  // A check without edges skips the loop and keeps parity 0, so it counts as satisfied.
  for (int p = graph.check_start[c]; p < graph.check_start[c + 1]; ++p) {
    // p is a position in check order, while labels and variables are indexed by the edge number j
    // stored there.
    const int j = graph.check_edges[p];
    sum = field.Add(sum, field.Multiply(graph.edge_label[j], decisions[graph.edge_variable[j]]));
  }
  return sum;
}

}  // namespace

decision_errors CountDecisionErrors(const bipartite_graph& graph,
                                    std::span<const symbol_value> decisions) {
  return CountDecisionErrors(galois_field::Current(GFq::q), graph, decisions);
}

decision_errors CountDecisionErrors(const galois_field& field, const bipartite_graph& graph,
                                    std::span<const symbol_value> decisions) {
  decision_errors errors;
  errors.symbols = graph.N;
  // Widened before the multiplication, so the product is not formed in int.
  errors.bits = static_cast<long long>(graph.N) * field.log_2_q();
  errors.checks = graph.M;
  for (int v = 0; v < graph.N; ++v) {
    if (decisions[v] != 0) {
      ++errors.symbol_errors;
      // Decision 5, binary 101, adds one symbol error and two bit errors.
      errors.bit_errors += std::popcount(static_cast<unsigned>(decisions[v]));
    }
  }
  for (int c = 0; c < graph.M; ++c) {
    // Wrong decisions that form another codeword leave every parity 0, so this count can be 0
    // while symbol_errors is not.
    if (ParityOf(field, graph, c, decisions) != 0) {
      ++errors.unsatisfied_checks;
    }
  }
  return errors;
}
