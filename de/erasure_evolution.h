// Exact density evolution of the binary-image erasure channel for edge labels
// drawn uniformly from GL(m, 2): every message is an affine subspace of the
// symbol's m bits, and only the distribution of its dimension evolves.
#pragma once

#include <vector>

class code_ensemble;

// The distribution of a message's dimension, entry d for dimension d = 0 .. m.
using dimension_distribution = std::vector<double>;

// P(dim(U n V) = k) for independent uniform subspaces of GF(2)^m of
// dimensions a and b.
double IntersectionProbability(int m, int a, int b, int k);

// The share of variable-to-check messages not yet known (dimension above 0)
// after each iteration, with the erasure probability epsilon, until it falls
// below `target`, stops falling (its fixed point) or `iterations` have run.
std::vector<double> ErasureEvolution(const code_ensemble& ensemble, int m, double epsilon,
                                     int iterations, double target);

// Whether the unknown share falls below `target` within `iterations`.
bool ErasureConverges(const code_ensemble& ensemble, int m, double epsilon, int iterations,
                      double target);

// The largest erasure probability at which the evolution converges, by
// bisection on [0, 1] down to `tolerance`.
double ExactErasureThreshold(const code_ensemble& ensemble, int m, double tolerance);
