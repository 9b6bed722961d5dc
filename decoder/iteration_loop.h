// The decoding loop's stopping rules, shared by every decoder: iterate, record
// and report each rightbound rate, and stop on the rate (converged, stalled)
// or on the parity checks, or at the iteration limit.
#pragma once

#include <algorithm>
#include <vector>

#include "decoder/decoder.h"

// Iterations in a row without a new best rate after which decoding gives up.
inline constexpr int MAX_STALLED_ITERATIONS = 50;
// A rightbound rate below this counts as converged.
inline constexpr double CONVERGED_RATE = 1e-7;
// Iterations whose rates the parity rule reserves room for at once; a longer
// run doubles the room when it fills, so it allocates only now and then.
inline constexpr long long PARITY_RATES_RESERVED = 1LL << 16;

// Reserves room for `count` rates; ends the process through the fault door
// when the memory cannot be had.
void ReserveRatesOrFail(std::vector<double>& rates, long long count);

// Appends a rate, doubling the reserved room when it is full.
void AppendRate(std::vector<double>& rates, double rate);

// Runs iterations 1, 2, ... up to max_iterations (at least 1) into `result`:
// iterate() performs one iteration and returns its rightbound rate, which is
// recorded and passed to the observer; satisfied() tells whether every parity
// check holds. Under the rightbound rule the loop stops at the first rate
// below CONVERGED_RATE or after MAX_STALLED_ITERATIONS + 1 iterations without
// a new best rate; under the parity rule only when satisfied() holds. Both
// stop at the limit. `edges` bounds the rightbound rule's iterations for its
// reservation: every strict improvement lowers the rate to another of the
// edges + 1 values it can take, so the loop itself never allocates.
template <class Iterate, class Satisfied>
void IterateUntilStopped(stop_rule rule, int max_iterations, long long edges,
                         decode_observer& observer, decode_result& result, Iterate iterate,
                         Satisfied satisfied) {
  const long long reserved = rule == stop_rule::parity ? PARITY_RATES_RESERVED
                                                       : (MAX_STALLED_ITERATIONS + 1) * (edges + 1);
  ReserveRatesOrFail(result.rates, std::min<long long>(max_iterations, reserved));
  double best = 1e10;
  int stalled = 0;
  for (int iteration = 1;; ++iteration) {
    const double rate = iterate();
    AppendRate(result.rates, rate);
    observer.Iteration(iteration, rate);
    if (rule == stop_rule::parity) {
      if (satisfied()) {
        result.stop = stop_reason::satisfied;
        break;
      }
    } else {
      if (rate < best) {
        best = rate;
        stalled = 0;
      } else if (++stalled > MAX_STALLED_ITERATIONS) {
        result.stop = stop_reason::stalled;
        break;
      }
      if (rate < CONVERGED_RATE) {
        result.stop = stop_reason::converged;
        break;
      }
    }
    if (iteration >= max_iterations) {
      result.stop = stop_reason::limit;
      break;
    }
  }
}
