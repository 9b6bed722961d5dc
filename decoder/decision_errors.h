// The errors of a run's decisions: symbols, bits of their binary images, and
// the parity checks they leave unsatisfied. The all-zero codeword was sent,
// so a decision other than 0 is a symbol error, and its bits set are its bit
// errors (adding the coset symbol is an exclusive-or).
#pragma once

#include <span>

#include "code/graph.h"
#include "gf/gfq.h"

class galois_field;

struct decision_errors {
  long long symbol_errors = 0;  // S
  long long symbols = 0;        // N
  long long bit_errors = 0;     // B
  long long bits = 0;           // NB = N * log2(q)
  long long unsatisfied_checks = 0;
  long long checks = 0;  // M
};

// Counts over the graph's nodes; the field of the current q, a power of two.
decision_errors CountDecisionErrors(const bipartite_graph& graph,
                                    std::span<const symbol_value> decisions);
// The same over `field`.
decision_errors CountDecisionErrors(const galois_field& field, const bipartite_graph& graph,
                                    std::span<const symbol_value> decisions);
