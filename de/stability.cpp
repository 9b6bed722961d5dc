// The Bhattacharyya functional of a channel's initial messages and the
// ensemble's side of the stability condition.
#include "de/stability.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "channel/channel.h"
#include "common/thread_pool.h"
#include "de/block_streams.h"
#include "de/initial_samples.h"

// Workers claim blocks from a shared counter and leave each block's sum and sum of squares in that
// block's own slot; the calling thread then merges the slots into a mean and standard error. Which
// worker takes a block cannot change the result, since the block index selects the random stream
// and the slot.
bhattacharyya_estimate EstimateBhattacharyya(Channel& channel, const mapping& map, int q,
                                             int population, std::uint32_t seed,
                                             thread_pool& pool) {
  CheckOutputsPerSymbol(channel);
  const int blocks = (population + BLOCK_SAMPLES - 1) / BLOCK_SAMPLES;
  std::vector<double> sums(static_cast<std::size_t>(blocks), 0.0);
  std::vector<double> squares(static_cast<std::size_t>(blocks), 0.0);
  // One message of q doubles per worker, overwritten by each sample, so a visit must finish with
  // it before the next draw.
  std::vector<std::vector<double>> buffers(static_cast<std::size_t>(pool.size()),
                                           std::vector<double>(static_cast<std::size_t>(q)));
  std::atomic<int> next{0};
  auto run = [&](int w) {
    double* buffer = buffers[static_cast<std::size_t>(w)].data();
    for (int b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
      double sum = 0.0;
      double square = 0.0;
      auto message = [&](int) { return buffer; };
      auto visit = [&](int, const double* m) {
        double term = 0.0;
        for (int a = 1; a < q; ++a) {
          // Entry 0 is the transmitted symbol; the ratio cancels the message's normalisation.
          term += std::sqrt(m[a] / m[0]);
        }
        term /= q - 1;
        sum += term;
        square += term * term;
      };
      DrawInitialBlock(channel, map, q, population, seed, b, message, visit);
      sums[static_cast<std::size_t>(b)] = sum;
      squares[static_cast<std::size_t>(b)] = square;
    }
  };
  pool.Run(run);
  double sum = 0.0;
  double square = 0.0;
  // Floating-point addition depends on order, so adding by block index keeps the rounding
  // identical for any number of threads.
  for (int b = 0; b < blocks; ++b) {
    sum += sums[static_cast<std::size_t>(b)];
    square += squares[static_cast<std::size_t>(b)];
  }
  bhattacharyya_estimate e;
  e.population = population;
  const double n = population;
  e.delta = sum / n;
  // Terms 0.2 and 0.4 give sum 0.6, square 0.2, delta 0.3, variance 0.02 and standard error 0.1.
  // Rounding can push the difference slightly below zero when the terms are nearly equal, hence
  // the clamp before the root.
  const double variance =
      population > 1 ? std::max(0.0, square - n * e.delta * e.delta) / (n - 1) : 0.0;
  e.standard_error = std::sqrt(variance / n);
  return e;
}

// Degree -1 ends the list; without a degree 2 entry the weight is 0.
double DegreeTwoWeight(const code_ensemble& ensemble) {
  double weight = 0.0;
  for (int i = 0; ensemble.lambda_degree[i] != -1; ++i) {
    if (ensemble.lambda_degree[i] == 2) {
      weight += ensemble.lambda_weight[i];
    }
  }
  return weight;
}

// Weights 0.5 on degree 5 and 0.5 on degree 6 give 0.5 * 4 + 0.5 * 5 = 4.5.
double CheckSlope(const code_ensemble& ensemble) {
  double slope = 0.0;
  for (int i = 0; ensemble.rho_degree[i] != -1; ++i) {
    slope += ensemble.rho_weight[i] * (ensemble.rho_degree[i] - 1);
  }
  return slope;
}
