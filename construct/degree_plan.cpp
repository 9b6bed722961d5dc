// Rounding of node-perspective degree fractions to whole node counts.
#include "construct/degree_plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/fatal.h"

namespace {

// Weight of each degree, entries of one degree added together.
std::map<int, double> WeightsByDegree(const int* degrees, const double* weights, int count) {
  // The map's increasing order carries through NodeCounts to Expand, whose lists come out sorted
  // by degree.
  std::map<int, double> by_degree;
  for (int i = 0; i < count; ++i) {
    by_degree[degrees[i]] += weights[i];
  }
  return by_degree;
}

// Node counts per degree that add up to `total`: the floors of total x the
// node fractions, then one more for the largest remainders.
std::vector<std::pair<int, long long>> NodeCounts(const std::map<int, double>& weights,
                                                  long long total) {
  // Weight over degree is proportional to the number of nodes, and dividing by the sum means the
  // weights need not add up to 1. Weights of 0.5 on degrees 2 and 3 with a total of 7 give 4.2 and
  // 2.8: floors 4 and 2, and the node left over goes to degree 3.
  double per_edge = 0.0;
  for (const auto& [degree, weight] : weights) {
    per_edge += weight / degree;
  }
  std::vector<std::pair<int, long long>> counts;
  std::vector<std::pair<double, std::size_t>> remainders;
  long long given = 0;
  for (const auto& [degree, weight] : weights) {
    const double exact = static_cast<double>(total) * (weight / degree) / per_edge;
    const auto whole = static_cast<long long>(std::floor(exact));
    // Negated so that the increasing sort puts the largest remainder first; equal ones stay in
    // order of degree.
    remainders.emplace_back(-(exact - static_cast<double>(whole)), counts.size());
    counts.emplace_back(degree, whole);
    given += whole;
  }
  std::stable_sort(remainders.begin(), remainders.end());
  for (std::size_t i = 0; given < total; ++i, ++given) {
    ++counts[remainders[i % remainders.size()].second].second;
  }
  return counts;
}

std::vector<int> Expand(const std::vector<std::pair<int, long long>>& counts) {
  std::vector<int> degrees;
  for (const auto& [degree, count] : counts) {
    degrees.insert(degrees.end(), static_cast<std::size_t>(count), degree);
  }
  return degrees;
}

long long Sum(const std::vector<int>& degrees) {
  long long sum = 0;
  for (const int d : degrees) {
    sum += d;
  }
  return sum;
}

// Moves the check sockets to `edges`, one per check node from the lowest
// degree up (adding) or from the highest down (taking).
bool SpreadDifference(std::vector<int>& checks, long long edges) {
  // The list must not be empty, as both loops wrap round modulo its size when the difference
  // exceeds it.
  long long difference = edges - Sum(checks);
  const bool adjusted = difference != 0;
  const auto M = static_cast<long long>(checks.size());
  for (long long i = 0; difference > 0; ++i, --difference) {
    ++checks[static_cast<std::size_t>(i % M)];
  }
  for (long long i = 0; difference < 0; ++i, ++difference) {
    --checks[static_cast<std::size_t>(M - 1 - i % M)];
  }
  // One socket added to 4, 4, 4, 4 gives 5, 4, 4, 4; CheckRealisable reads the extremes from the
  // two ends, so the order is restored.
  std::sort(checks.begin(), checks.end());
  return adjusted;
}

[[noreturn]] void Refuse(const std::string& what) {
  Fail("nbldpc-construct: the ensemble cannot be realised: ", what, "\n");
}

void CheckRealisable(const degree_plan& plan, int N) {
  // The empty case must come first, since front() and back() need an element. A nonzero M also
  // implies edges, so the variable list is not empty either.
  const auto M = static_cast<long long>(plan.check_degrees.size());
  if (M == 0) {
    Refuse("it gives no check node at N = " + std::to_string(N));
  }
  if (plan.check_degrees.front() < 1) {
    Refuse("a check node would have no edge at N = " + std::to_string(N));
  }
  // A node with more edges than there are nodes on the other side would need a double edge.
  if (plan.check_degrees.back() > N) {
    Refuse("check degree " + std::to_string(plan.check_degrees.back()) +
           " is above N = " + std::to_string(N));
  }
  if (plan.variable_degrees.back() > M) {
    Refuse("variable degree " + std::to_string(plan.variable_degrees.back()) + " is above the " +
           std::to_string(M) + " check nodes at N = " + std::to_string(N));
  }
}

}  // namespace

degree_plan PlanDegrees(const code_ensemble& ensemble, int N) {
  degree_plan plan;
  const auto lambda =
      WeightsByDegree(ensemble.lambda_degree, ensemble.lambda_weight, ensemble.lambda_count);
  const auto rho = WeightsByDegree(ensemble.rho_degree, ensemble.rho_weight, ensemble.rho_count);
  if (rho.empty()) {
    Refuse("it has no check degree (no r line)");
  }
  plan.variable_degrees = Expand(NodeCounts(lambda, N));
  plan.edges = Sum(plan.variable_degrees);
  double rho_total = 0.0;
  double checks_per_edge = 0.0;
  for (const auto& [degree, weight] : rho) {
    rho_total += weight;
    checks_per_edge += weight / degree;
  }
  // With 17 edges and check degree 4 alone, 17 x 0.25 + 0.5 = 4.75 gives M = 4; its 16 sockets
  // leave one for SpreadDifference to add.
  const auto M = static_cast<long long>(
      std::floor(static_cast<double>(plan.edges) * checks_per_edge / rho_total + 0.5));
  plan.check_degrees = Expand(NodeCounts(rho, M));
  // An empty list goes straight on to CheckRealisable, which refuses it.
  if (!plan.check_degrees.empty()) {
    plan.checks_adjusted = SpreadDifference(plan.check_degrees, plan.edges);
  }
  CheckRealisable(plan, N);
  return plan;
}
