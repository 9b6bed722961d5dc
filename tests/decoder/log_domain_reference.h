// Brute-force references of the log-domain node updates: every assignment of
// the other symbols of a check node, tried one by one.
#pragma once

#include <vector>

#include "decoder/log_domain_updates.h"

using ratio_vectors = std::vector<std::vector<double>>;

// For every edge j and symbol x: the smallest, over the assignments of the
// other edges' symbols that satisfy sum h_i x_i = 0 with x_j = x, of the sum
// (min_sum) or the maximum (min_max) of their ratios; +inf where none
// satisfies the check. Each input may be cut first to its `keep` smallest
// ratios (ties by symbol), the others never chosen.
ratio_vectors BruteForceCheckNode(check_rule rule, int q, const std::vector<int>& labels,
                                  const ratio_vectors& incoming, int keep);

// The variable node by its definition: channel plus every other incoming
// message, less the smallest entry.
ratio_vectors BruteForceVariableNode(const std::vector<double>& channel,
                                     const ratio_vectors& incoming);
