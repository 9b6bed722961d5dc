// Bisection for the threshold.
#include "de/threshold_search.h"

// Halves a bracket whose ends must differ in outcome: each middle probe replaces the end that
// behaved like it, so low and high keep opposite outcomes.
threshold_result SearchThreshold(double a, double b, double tolerance, bool converges_high,
                                 const std::function<threshold_probe(double)>& evaluate,
                                 const std::function<void(const threshold_probe&)>& reported,
                                 bracket_fault& fault) {
  threshold_result result;
  auto probe = [&](double parameter) {
    const threshold_probe p = evaluate(parameter);
    result.probes.push_back(p);
    reported(p);
    return p.converged;
  };
  const bool low_converges = probe(a);
  const bool high_converges = probe(b);
  result.low = a;
  result.high = b;
  result.estimate = 0.5 * (a + b);
  fault = bracket_fault::none;
  if (low_converges == high_converges) {
    fault = low_converges ? bracket_fault::both_converge : bracket_fault::neither_converges;
    return result;
  }
  // The outcomes differ from here on, so with converges_high true, convergence at a means that b
  // failed.
  if (low_converges == converges_high) {
    fault = bracket_fault::reversed;
    return result;
  }
  double low = a;
  double high = b;
  while (high - low > tolerance) {
    const double middle = 0.5 * (low + high);
    // With a tolerance of 0 the loop would otherwise never end once the middle rounds to an end.
    if (middle <= low || middle >= high) {
      break;  // no double lies between the ends
    }
    // Equality means the middle behaves like b: with converges_high false, a failure at 0.5 in [0,
    // 1] leaves [0, 0.5].
    if (probe(middle) == converges_high) {
      high = middle;
    } else {
      low = middle;
    }
  }
  result.low = low;
  result.high = high;
  result.estimate = 0.5 * (low + high);
  return result;
}
