// Dimension-tracking erasure density evolution: intersections at the
// variable nodes, sums at the check nodes, each of independent subspaces
// that uniform GL(m, 2) labels make uniform given their dimension.
#include "de/erasure_evolution.h"

#include <cmath>

#include "code/ensemble.h"

namespace {

// The Gaussian binomial coefficient [n k] at base 2: the number of
// k-dimensional subspaces of GF(2)^n.
double SubspaceCount(int n, int k) {
  if (k < 0 || k > n) {
    return 0.0;
  }
  double count = 1.0;
  for (int i = 0; i < k; ++i) {
    count *= (std::ldexp(1.0, n - i) - 1) / (std::ldexp(1.0, k - i) - 1);
  }
  return count;
}

// The distribution of dim(U n V) for independent U, V of the two
// distributions.
dimension_distribution Intersect(int m, const dimension_distribution& u,
                                 const dimension_distribution& v) {
  dimension_distribution result(static_cast<std::size_t>(m) + 1, 0.0);
  for (int a = 0; a <= m; ++a) {
    for (int b = 0; b <= m; ++b) {
      const double weight = u[a] * v[b];
      if (weight == 0.0) {
        continue;
      }
      for (int k = 0; k <= (a < b ? a : b); ++k) {
        result[k] += weight * IntersectionProbability(m, a, b, k);
      }
    }
  }
  return result;
}

// dim(U + V) = a + b - dim(U n V).
dimension_distribution Sum(int m, const dimension_distribution& u,
                           const dimension_distribution& v) {
  dimension_distribution result(static_cast<std::size_t>(m) + 1, 0.0);
  for (int a = 0; a <= m; ++a) {
    for (int b = 0; b <= m; ++b) {
      const double weight = u[a] * v[b];
      if (weight == 0.0) {
        continue;
      }
      for (int k = 0; k <= (a < b ? a : b); ++k) {
        const int sum = a + b - k;
        if (sum <= m) {
          result[sum] += weight * IntersectionProbability(m, a, b, k);
        }
      }
    }
  }
  return result;
}

// The distribution of the combination of `count` independent copies of `d`,
// starting from `start`.
template <class Combine>
dimension_distribution Repeat(const dimension_distribution& start, const dimension_distribution& d,
                              int count, Combine combine) {
  dimension_distribution result = start;
  for (int i = 0; i < count; ++i) {
    result = combine(result, d);
  }
  return result;
}

dimension_distribution Known(int m) {
  dimension_distribution d(static_cast<std::size_t>(m) + 1, 0.0);
  d[0] = 1.0;
  return d;
}

// Each of the m bits erased on its own: a binomial dimension.
dimension_distribution ChannelDimension(int m, double epsilon) {
  dimension_distribution d(static_cast<std::size_t>(m) + 1, 0.0);
  for (int k = 0; k <= m; ++k) {
    d[k] = std::exp(std::lgamma(m + 1.0) - std::lgamma(k + 1.0) - std::lgamma(m - k + 1.0)) *
           std::pow(epsilon, k) * std::pow(1 - epsilon, m - k);
  }
  return d;
}

void AddWeighted(dimension_distribution& total, const dimension_distribution& d, double weight) {
  for (std::size_t k = 0; k < total.size(); ++k) {
    total[k] += weight * d[k];
  }
}

// Divides by the total: the combinations multiply the total mass, so a
// rounding error in it would otherwise grow by the degree every iteration.
void Normalise(dimension_distribution& d) {
  double total = 0.0;
  for (double p : d) {
    total += p;
  }
  for (double& p : d) {
    p /= total;
  }
}

}  // namespace

// Of the [m b] subspaces V, 2^((a-k)(b-k)) [a k] [m-a b-k] meet a fixed U of
// dimension a in dimension k.
double IntersectionProbability(int m, int a, int b, int k) {
  if (k < 0 || k > a || k > b || b - k > m - a) {
    return 0.0;
  }
  return std::ldexp(1.0, (a - k) * (b - k)) * SubspaceCount(a, k) * SubspaceCount(m - a, b - k) /
         SubspaceCount(m, b);
}

std::vector<double> ErasureEvolution(const code_ensemble& ensemble, int m, double epsilon,
                                     int iterations, double target) {
  const dimension_distribution channel = ChannelDimension(m, epsilon);
  const auto intersect = [m](const auto& u, const auto& v) { return Intersect(m, u, v); };
  const auto sum = [m](const auto& u, const auto& v) { return Sum(m, u, v); };
  dimension_distribution rightbound = channel;
  std::vector<double> unknown;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    dimension_distribution leftbound(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i = 0; i < ensemble.rho_count; ++i) {
      AddWeighted(leftbound, Repeat(Known(m), rightbound, ensemble.rho_degree[i] - 1, sum),
                  ensemble.rho_weight[i]);
    }
    Normalise(leftbound);
    dimension_distribution next(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i = 0; i < ensemble.lambda_count; ++i) {
      AddWeighted(next, Repeat(channel, leftbound, ensemble.lambda_degree[i] - 1, intersect),
                  ensemble.lambda_weight[i]);
    }
    Normalise(next);
    rightbound = next;
    const bool stalled = !unknown.empty() && 1 - rightbound[0] >= unknown.back();
    unknown.push_back(1 - rightbound[0]);
    // The unknown share never grows, so once it stops falling it has reached
    // its fixed point.
    if (unknown.back() < target || stalled) {
      break;
    }
  }
  return unknown;
}

bool ErasureConverges(const code_ensemble& ensemble, int m, double epsilon, int iterations,
                      double target) {
  const std::vector<double> unknown = ErasureEvolution(ensemble, m, epsilon, iterations, target);
  return !unknown.empty() && unknown.back() < target;
}

double ExactErasureThreshold(const code_ensemble& ensemble, int m, double tolerance) {
  constexpr int ITERATIONS = 20000;
  constexpr double TARGET = 1e-12;
  double low = 0.0;
  double high = 1.0;
  while (high - low > tolerance) {
    const double middle = (low + high) / 2;
    (ErasureConverges(ensemble, m, middle, ITERATIONS, TARGET) ? low : high) = middle;
  }
  return low;
}
