// The binary-image channel: BPSK bits of the coset symbols with the Gaussian
// channel's noise, bitwise likelihoods combined per symbol, and the capacity
// report of the binary-input Gaussian channel with its minimum Eb/N0.
#include "channel/binary_image_channel.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "channel/awgn_channel.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/report.h"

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

bool IsPowerOfTwo(int n) {
  return n >= 2 && (n & (n - 1)) == 0;
}

int Log2(int power_of_two) {
  int m = 0;
  while ((1 << m) < power_of_two) {
    ++m;
  }
  return m;
}

}  // namespace

double BinaryImageSigma(double ebn0_db, double bit_rate) {
  return std::sqrt(1.0 / (2 * bit_rate * std::pow(10.0, ebn0_db / 10.0)));
}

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
  return 1 - sum * GRID_STEP / std::log(2.0);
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

std::ostream& binary_image_channel::PrintCapacity(double rate) {
  const double ebn0 = 1 / (2 * rate * noise_sigma * noise_sigma);
  const double limit_db = MinimumEbN0ForRate(rate);
  report << "Eb/N0(dB) = " << 10 * std::log10(ebn0) << " Eb/N0 = " << ebn0
         << " Noise Sigma = " << noise_sigma << "\nBinary image: " << bits_per_symbol
         << " BPSK symbols per field symbol\nCapacity at Eb/N0 (bits per BPSK symbol) = "
         << CalcCapacity() << "\nMinimum Eb/N0 for rate (dB) = " << limit_db
         << " (absolute value) = " << std::pow(10.0, limit_db / 10.0);
  return report;
}

void binary_image_channel::ProcessMapping(mapping&) {}

double binary_image_channel::SimulateOutput(double x) {
  return GaussianNoise(noise_sigma) + x;
}

double binary_image_channel::CalcProbForOutputGivenInput(double y, double x) {
  const double d2 = (y - x) * (y - x);
  const double s2 = noise_sigma * noise_sigma;
  return std::exp(-(d2 / (2 * s2))) / std::sqrt(2 * std::numbers::pi * s2);
}

double binary_image_channel::CalcCapacity() {
  return BinaryInputCapacity(noise_sigma);
}

void binary_image_channel::SymbolInputs(int symbol, const mapping&,
                                        std::span<double> inputs) const {
  for (int i = 0; i < bits_per_symbol; ++i) {
    inputs[i] = BitLevel(symbol, i);
  }
}

// Each bit's two exponents are formed once; entry a adds, bit by bit in bit
// order, the exponent of the value that bit takes in a + c.
void binary_image_channel::SymbolLikelihoods(GFq c, const mapping& symbol_mapping,
                                             std::span<const double> y, std::span<double> result) {
  double exponent_of_zero[MAX_Q];
  double exponent_of_one[MAX_Q];
  const double twice_variance = 2 * (noise_sigma * noise_sigma);
  for (int i = 0; i < bits_per_symbol; ++i) {
    exponent_of_zero[i] = -((y[i] - 1) * (y[i] - 1) / twice_variance);
    exponent_of_one[i] = -((y[i] + 1) * (y[i] + 1) / twice_variance);
  }
  const int q = symbol_mapping.q;
  double largest = -std::numeric_limits<double>::infinity();
  for (int a = 0; a < q; ++a) {
    const int sent = (GFq(a) + c).val;
    double exponent = 0.0;
    for (int i = 0; i < bits_per_symbol; ++i) {
      exponent += ((sent >> i) & 1) != 0 ? exponent_of_one[i] : exponent_of_zero[i];
    }
    result[a] = exponent;
    largest = exponent > largest ? exponent : largest;
  }
  for (int a = 0; a < q; ++a) {
    result[a] = std::exp(result[a] - largest);
  }
}

std::unique_ptr<binary_image_channel> MakeBinaryImageChannel(double ebn0_db, int field_size,
                                                             double rate) {
  if (!IsPowerOfTwo(field_size)) {
    Fail("Binary image channel: q = ", field_size, " is not a power of two\n");
  }
  if (!(rate > 0)) {
    Fail("Binary image channel: the code's rate ", rate,
         " gives no information bits, so Eb/N0 has no meaning\n");
  }
  auto channel = std::make_unique<binary_image_channel>();
  channel->bits_per_symbol = Log2(field_size);
  channel->noise_sigma = BinaryImageSigma(ebn0_db, rate);
  return channel;
}
