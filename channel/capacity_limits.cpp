// Capacity limits by bisection on the mutual information of the channels,
// and the capacities behind them.
#include "channel/capacity_limits.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>

#include "channel/awgn_channel.h"
#include "channel/binary_image_channel.h"
#include "channel/constellation.h"

namespace {

// Base-2 logarithm with -1e10 standing in for the logarithm of 0, so that
// 0 * log(0) contributes exactly 0 to an entropy.
double LogBase2OrFloor(double v) {
  if (v <= 0) {
    return -1e10;
  }
  return std::log(v) / std::log(2.0);
}

}  // namespace

double BinaryEntropy(double p) {
  const double first = -(p * LogBase2OrFloor(p));
  return first - (1 - p) * LogBase2OrFloor(1 - p);
}

// Bisection on [0, 0.5], where the entropy rises; the result is the last
// midpoint tried, after exactly 23 halvings of the interval.
double InverseBinaryEntropy(double h) {
  if (h == 0) {
    return 0.0;
  }
  if (h == 1.0) {
    return 0.5;
  }
  double hi = 0.5;
  double lo = 0.0;
  double mid;
  do {
    mid = (hi + lo) / 2;
    if (BinaryEntropy(mid) > h) {
      hi = mid;
    } else {
      lo = mid;
    }
  } while (hi - lo > 1e-7);
  return mid;
}

double MinimumSnrForRate(double bit_rate) {
  return std::pow(2.0, 2 * bit_rate) - 1;
}

namespace {

// The integration grid in units of the noise deviate: beyond +-38 the normal
// density underflows, and the step keeps the trapezoid rule's error (which
// falls exponentially for this smooth integrand) many orders below 1e-9.
constexpr double GRID_HALF_WIDTH = 38.0;
constexpr double GRID_STEP = 0.01;

// ln(1 + e^t) without overflow for large t.
double Softplus(double t) {
  return t > 0 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t));
}

// A bisection over Eb/N0 in dB stops at this width.
constexpr double LIMIT_TOLERANCE_DB = 1e-10;
// Below ln 2 (about -1.59 dB) no Gaussian channel carries any rate.
constexpr double LOWEST_EBN0_DB = -1.6;
constexpr double HIGHEST_EBN0_DB = 300.0;

}  // namespace

// With +1 sent, y = 1 + sigma z and the log-likelihood ratio is 2 y / sigma^2,
// so C = 1 - E[log2(1 + exp(-2 y / sigma^2))] over a standard normal z.
double BinaryInputCapacity(double sigma) {
  const int points = static_cast<int>(std::lround(2 * GRID_HALF_WIDTH / GRID_STEP));
  const double variance = sigma * sigma;
  const double density_scale = 1 / std::sqrt(2 * std::numbers::pi);
  double sum = 0.0;
  for (int k = 0; k <= points; ++k) {
    const double z = -GRID_HALF_WIDTH + k * GRID_STEP;
    const double weight = (k == 0 || k == points) ? 0.5 : 1.0;
    const double density = density_scale * std::exp(-z * z / 2);
    sum += weight * density * Softplus(-2 * (1 + sigma * z) / variance);
  }
  // At a vanishing signal the sum rounds to a hair above ln 2.
  return std::max(0.0, 1 - sum * GRID_STEP / std::log(2.0));
}

double MinimumEbN0ForRate(double bit_rate) {
  if (bit_rate >= 1) {
    return std::numeric_limits<double>::infinity();
  }
  auto reaches = [bit_rate](double ebn0_db) {
    return BinaryInputCapacity(BinaryImageSigma(ebn0_db, bit_rate)) >= bit_rate;
  };
  double low = LOWEST_EBN0_DB;
  double high = low + 1;
  while (!reaches(high)) {
    low = high;
    high = low + 2 * (low - LOWEST_EBN0_DB);
    if (high > HIGHEST_EBN0_DB) {
      return std::numeric_limits<double>::infinity();
    }
  }
  while (high - low > LIMIT_TOLERANCE_DB) {
    const double middle = (low + high) / 2;
    if (reaches(middle)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return (low + high) / 2;
}

namespace {

double BinaryEntropyOf(double p) {
  if (p <= 0.0 || p >= 1.0) {
    return 0.0;
  }
  return -p * std::log2(p) - (1.0 - p) * std::log2(1.0 - p);
}

// Distinct values with their probabilities under uniform symbols.
std::vector<std::pair<double, double>> Distribution(const std::vector<double>& values) {
  std::map<double, int> counts;
  for (double v : values) {
    ++counts[v];
  }
  std::vector<std::pair<double, double>> points;
  for (const auto& [value, count] : counts) {
    points.emplace_back(value, static_cast<double>(count) / static_cast<double>(values.size()));
  }
  return points;
}

double EntropyOf(const std::vector<std::pair<double, double>>& points) {
  double h = 0.0;
  for (const auto& point : points) {
    h -= point.second * std::log2(point.second);
  }
  return h;
}

std::vector<double> UnitEnergy(const std::vector<double>& levels) {
  double energy = 0.0;
  for (double x : levels) {
    energy += x * x;
  }
  const double scale = std::sqrt(energy / static_cast<double>(levels.size()));
  std::vector<double> scaled(levels.size(), 0.0);
  for (std::size_t i = 0; scale > 0.0 && i < levels.size(); ++i) {
    scaled[i] = levels[i] / scale;
  }
  return scaled;
}

// The 10-point Gauss-Legendre rule on [-1, 1].
constexpr double LEGENDRE_NODES[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244,
                                      0.8650633666889845, 0.9739065285171717};
constexpr double LEGENDRE_WEIGHTS[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820,
                                        0.1494513491505806, 0.0666713443086881};

double Integrate(const std::function<double(double)>& f, double a, double b) {
  const double half = 0.5 * (b - a);
  const double middle = 0.5 * (a + b);
  double sum = 0.0;
  for (int i = 0; i < 5; ++i) {
    sum += LEGENDRE_WEIGHTS[i] *
           (f(middle - half * LEGENDRE_NODES[i]) + f(middle + half * LEGENDRE_NODES[i]));
  }
  return half * sum;
}

// Beyond this many noise deviations a level's density no longer counts.
constexpr double REACH = 12.0;
// Panels per noise deviation.
constexpr int PANELS_PER_SIGMA = 4;

// The largest crossover in [0, 0.5] whose information still reaches the bit
// rate, for an information falling with the crossover.
std::optional<double> BisectCrossover(const std::function<double(double)>& information,
                                      double bit_rate) {
  if (information(0.0) < bit_rate) {
    return std::nullopt;
  }
  if (information(0.5) >= bit_rate) {
    return 0.5;
  }
  double low = 0.0;
  double high = 0.5;
  for (int i = 0; i < 200; ++i) {
    const double middle = 0.5 * (low + high);
    if (middle <= low || middle >= high) {
      break;
    }
    (information(middle) >= bit_rate ? low : high) = middle;
  }
  return low;
}

}  // namespace

std::optional<double> ShannonLimitSnrDb(double bit_rate) {
  if (!(bit_rate > 0.0)) {
    return std::nullopt;
  }
  return 10.0 * std::log10(std::pow(2.0, 2.0 * bit_rate) - 1.0);
}

std::optional<double> ShannonLimitEbN0Db(double rate) {
  if (!(rate > 0.0)) {
    return std::nullopt;
  }
  return 10.0 * std::log10((std::pow(2.0, 2.0 * rate) - 1.0) / (2.0 * rate));
}

std::optional<double> BinaryInputLimitEbN0Db(double rate) {
  if (!(rate > 0.0)) {
    return std::nullopt;
  }
  const double limit = MinimumEbN0ForRate(rate);
  return std::isfinite(limit) ? std::optional<double>(limit) : std::nullopt;
}

std::optional<double> ShannonLimitCrossover(double bit_rate) {
  if (!(bit_rate <= 1.0)) {
    return std::nullopt;
  }
  return BisectCrossover([](double p) { return 1.0 - BinaryEntropyOf(p); }, bit_rate);
}

double GaussianMutualInformation(const std::vector<double>& levels, double snr_db) {
  const auto points = Distribution(UnitEnergy(levels));
  if (points.size() <= 1) {
    return 0.0;
  }
  const double sigma = GaussianSigma(snr_db);
  const double scale = 1.0 / (sigma * std::sqrt(2.0 * std::numbers::pi));
  const double inverse_two_variance = 1.0 / (2.0 * sigma * sigma);
  auto output_entropy_density = [&](double y) {
    double f = 0.0;
    for (const auto& [x, p] : points) {
      const double d = y - x;
      f += p * scale * std::exp(-d * d * inverse_two_variance);
    }
    return f > 0.0 ? -f * std::log2(f) : 0.0;
  };
  // The merged reaches of the levels, in panels a fraction of sigma wide.
  std::vector<std::pair<double, double>> spans;
  for (const auto& point : points) {
    const double a = point.first - REACH * sigma;
    const double b = point.first + REACH * sigma;
    if (!spans.empty() && a <= spans.back().second) {
      spans.back().second = b;
    } else {
      spans.emplace_back(a, b);
    }
  }
  double output_entropy = 0.0;
  for (const auto& [a, b] : spans) {
    const int panels = std::max(1, static_cast<int>(std::ceil((b - a) / sigma * PANELS_PER_SIGMA)));
    const double width = (b - a) / panels;
    for (int i = 0; i < panels; ++i) {
      output_entropy += Integrate(output_entropy_density, a + i * width, a + (i + 1) * width);
    }
  }
  const double noise_entropy =
      0.5 * std::log2(2.0 * std::numbers::pi * std::numbers::e * sigma * sigma);
  return std::clamp(output_entropy - noise_entropy, 0.0, EntropyOf(points));
}

std::optional<double> MappingLimitSnrDb(const std::vector<double>& levels, double bit_rate) {
  const std::optional<double> shannon = ShannonLimitSnrDb(bit_rate);
  if (!shannon) {
    return std::nullopt;
  }
  if (EntropyOf(Distribution(UnitEnergy(levels))) <= bit_rate + 1e-9) {
    return std::nullopt;
  }
  auto short_of_rate = [&](double snr) {
    return GaussianMutualInformation(levels, snr) < bit_rate;
  };
  // Discrete inputs never beat Gaussian ones: the search starts at the
  // Shannon limit.
  double low = *shannon;
  double high = *shannon + 1.0;
  while (short_of_rate(high)) {
    const double width = high - low;
    low = high;
    high += 2.0 * width;
    if (high > 400.0) {
      return std::nullopt;
    }
  }
  while (high - low > 1e-6) {
    const double middle = 0.5 * (low + high);
    (short_of_rate(middle) ? low : high) = middle;
  }
  return std::max(*shannon, 0.5 * (low + high));
}

std::optional<double> MappingLimitCrossover(const std::vector<double>& levels, double bit_rate) {
  double ones = 0.0;
  for (double x : levels) {
    if (x != 0.0 && x != 1.0) {
      return std::nullopt;
    }
    ones += x == 1.0 ? 1.0 : 0.0;
  }
  ones /= static_cast<double>(levels.size());
  auto information = [ones](double p) {
    const double received_one = ones * (1.0 - p) + (1.0 - ones) * p;
    return std::max(0.0, BinaryEntropyOf(received_one) - BinaryEntropyOf(p));
  };
  const std::optional<double> limit = BisectCrossover(information, bit_rate);
  const std::optional<double> shannon = ShannonLimitCrossover(bit_rate);
  if (!limit || !shannon) {
    return limit;
  }
  return std::min(*limit, *shannon);
}

std::optional<double> ShannonLimitComplexEbN0Db(double bits_per_point) {
  if (!(bits_per_point > 0.0)) {
    return std::nullopt;
  }
  return 10.0 * std::log10((std::pow(2.0, bits_per_point) - 1.0) / bits_per_point);
}

std::optional<double> ConstellationLimitEbN0Db(const constellation& c, double bits_per_point) {
  const double limit = MinimumConstellationEbN0(c, bits_per_point);
  return std::isfinite(limit) ? std::optional<double>(limit) : std::nullopt;
}

std::optional<double> ShannonLimitErasure(double rate) {
  if (!(rate >= 0.0 && rate <= 1.0)) {
    return std::nullopt;
  }
  return 1.0 - rate;
}
