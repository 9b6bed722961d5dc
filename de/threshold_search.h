// The threshold of an ensemble by bisection on the channel parameter: every
// probe evolves the population once and says whether it converged.
#pragma once

#include <functional>
#include <vector>

struct threshold_probe {
  double parameter = 0.0;
  bool converged = false;
  int iterations = 0;
};

struct threshold_result {
  double low = 0.0;  // the bracket's ends, low < high
  double high = 0.0;
  double estimate = 0.0;  // the middle of the bracket
  std::vector<threshold_probe> probes;
};

// reversed: the code converges at the end where it should fail and not at the other.
enum class bracket_fault { none, both_converge, neither_converges, reversed };

// Probes a, then b (a < b), then bisects until the bracket is at most
// `tolerance` wide. `converges_high` says on which side the code decodes:
// true when it converges at the high end (a signal-to-noise ratio), false at
// the low end (a crossover). `evaluate` runs one probe; `reported` sees every
// probe as it ends. When a and b do not bracket the threshold, returns with
// `fault` set after the two end probes.
threshold_result SearchThreshold(double a, double b, double tolerance, bool converges_high,
                                 const std::function<threshold_probe(double)>& evaluate,
                                 const std::function<void(const threshold_probe&)>& reported,
                                 bracket_fault& fault);
