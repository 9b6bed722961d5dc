// The hard decision: arg-max with a uniform random choice among tied entries.
#include "decoder/hard_decision.h"

#include "common/random.h"

namespace {

// First pass: the largest entry above -1.0 and how many entries equal it;
// `decision` becomes the first of them when one exceeds -1.0.
int CountLargest(std::span<const double> m, double& largest, int& decision) {
  largest = -1.0;
  int ties = 0;
  for (int i = 0; i < static_cast<int>(m.size()); ++i) {
    if (m[i] > largest) {
      largest = m[i];
      decision = i;
      ties = 1;
    } else if (m[i] == largest) {
      ++ties;
    }
  }
  return ties;
}

}  // namespace

int HardDecision(std::span<const double> m, int& last_decision) {
  return HardDecision(m, last_decision, ProcessRandomSource());
}

int HardDecision(std::span<const double> m, int& last_decision, random_source& ties) {
  if (m.empty()) {
    return last_decision;
  }
  double largest = -1.0;
  const int count = CountLargest(m, largest, last_decision);
  if (count >= 2) {
    // Exactly one draw, and only on a tie: every later random number depends on it.
    last_decision = ChooseTied(m, 1 + ties.UniformInt(count));
  }
  return last_decision;
}

int ChooseTied(std::span<const double> m, int p) {
  double largest = -1.0;
  int unused = 0;
  CountLargest(m, largest, unused);
  int seen = 0;
  for (int i = 0; i < static_cast<int>(m.size()); ++i) {
    if (m[i] == largest && ++seen == p) {
      return i;
    }
  }
  return 0;
}
