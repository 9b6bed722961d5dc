// The stability of the error-free fixed point of a non-binary ensemble: the
// evolution cannot leave a small error probability behind unless
// lambda_2 rho'(1) Delta < 1, with Delta the channel's Bhattacharyya
// functional over the q - 1 nonzero symbols,
//   Delta = 1/(q - 1) sum_{a != 0} E[ sqrt(P(y | a) / P(y | 0)) ],
// the expectation over the outputs y of a transmitted 0 and its uniform
// coset symbol.
#pragma once

#include <cstdint>

#include "code/ensemble.h"
#include "code/mapping.h"

class Channel;
class thread_pool;

struct bhattacharyya_estimate {
  double delta = 0.0;           // the sample mean
  double standard_error = 0.0;  // its standard error, from the samples' spread
  int population = 0;           // the initial messages it averages
};

// Delta by Monte Carlo over the `population` initial messages that density
// evolution draws with `seed` (the same streams, so the same messages), in
// blocks on the threads of `pool`; the sums are taken in block order, so the
// estimate does not depend on the threads. Each sample's term lies in
// [0, inf) with a second moment of at most 1, so the standard error is at
// most 1 / sqrt(population).
bhattacharyya_estimate EstimateBhattacharyya(Channel& channel, const mapping& map, int q,
                                             int population, std::uint32_t seed, thread_pool& pool);

// The edge-perspective weight of degree 2 (the coefficient lambda_2).
double DegreeTwoWeight(const code_ensemble& ensemble);
// rho'(1): the sum of rho_d (d - 1).
double CheckSlope(const code_ensemble& ensemble);
