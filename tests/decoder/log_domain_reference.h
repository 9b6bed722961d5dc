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

// The check node as the chain of elementary check nodes defines it, each
// elementary node by brute force over all pairs of its two lists: inputs
// cut to their nm smallest ratios (ties by symbol) and re-indexed by h_i x_i;
// forward, backward and combined lists each the nm best symbols (smallest
// combination per symbol, ties by symbol); outputs re-indexed to x_j, less the
// correction (never below 0), the rest the fill.
ratio_vectors ChainCheckNode(const log_check_parameters& parameters, int q,
                             const std::vector<int>& labels, const ratio_vectors& incoming);

// The variable node by its definition: channel plus every other incoming
// message, less the smallest entry.
ratio_vectors BruteForceVariableNode(const std::vector<double>& channel,
                                     const ratio_vectors& incoming);
