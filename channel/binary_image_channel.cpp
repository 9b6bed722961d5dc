// The binary-image channel: BPSK bits of the coset symbols with the Gaussian
// channel's noise, bitwise likelihoods combined per symbol, and the capacity
// report of the binary-input Gaussian channel with its minimum Eb/N0.
#include "channel/binary_image_channel.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "channel/awgn_channel.h"
#include "channel/capacity_limits.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/report.h"

namespace {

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

std::ostream& binary_image_channel::PrintCapacity(double rate) {
  const double ebn0 = 1 / (2 * rate * noise_sigma_ * noise_sigma_);
  const double limit_db = MinimumEbN0ForRate(rate);
  report << "Eb/N0(dB) = " << 10 * std::log10(ebn0) << " Eb/N0 = " << ebn0
         << " Noise Sigma = " << noise_sigma_ << "\nBinary image: " << bits_per_symbol_
         << " BPSK symbols per field symbol\nCapacity at Eb/N0 (bits per BPSK symbol) = "
         << CalcCapacity() << "\nMinimum Eb/N0 for rate (dB) = " << limit_db
         << " (absolute value) = " << std::pow(10.0, limit_db / 10.0);
  return report;
}

void binary_image_channel::ProcessMapping(mapping&) {}

double binary_image_channel::SimulateOutput(double x, random_source& source) {
  return GaussianNoise(noise_sigma_, source) + x;
}

double binary_image_channel::CalcProbForOutputGivenInput(double y, double x) {
  const double d2 = (y - x) * (y - x);
  const double s2 = noise_sigma_ * noise_sigma_;
  return std::exp(-(d2 / (2 * s2))) / std::sqrt(2 * std::numbers::pi * s2);
}

double binary_image_channel::CalcCapacity() {
  return BinaryInputCapacity(noise_sigma_);
}

void binary_image_channel::SymbolInputs(int symbol, const mapping&,
                                        std::span<double> inputs) const {
  for (int i = 0; i < bits_per_symbol_; ++i) {
    inputs[i] = BitLevel(symbol, i);
  }
}

// Each bit's two exponents are formed once; entry a adds, bit by bit in bit
// order, the exponent of the value that bit takes in a + c. In GF(2^m) a + c
// is the exclusive-or of the bits, so bit i of a + c is bit i of a, flipped
// where c has a one. The entries that agree in their low bits share their
// partial sums, so these are formed once for all of them: after bit i, entry
// a (a < 2^(i+1)) holds the sum over bits 0 .. i, the same additions in the
// same order as entry by entry. A mapping of another size is taken entry by
// entry.
void binary_image_channel::SymbolLogLikelihoods(GFq c, const mapping& symbol_mapping,
                                                std::span<const double> y,
                                                std::span<double> result) {
  double exponent_of_zero[MAX_FIELD_DEGREE];
  double exponent_of_one[MAX_FIELD_DEGREE];
  const double twice_variance = 2 * (noise_sigma_ * noise_sigma_);
  for (int i = 0; i < bits_per_symbol_; ++i) {
    exponent_of_zero[i] = -((y[i] - 1) * (y[i] - 1) / twice_variance);
    exponent_of_one[i] = -((y[i] + 1) * (y[i] + 1) / twice_variance);
  }
  if (symbol_mapping.q != 1 << bits_per_symbol_) {
    for (int a = 0; a < symbol_mapping.q; ++a) {
      const int sent = (GFq(a) + c).val;
      double exponent = 0.0;
      for (int i = 0; i < bits_per_symbol_; ++i) {
        exponent += ((sent >> i) & 1) != 0 ? exponent_of_one[i] : exponent_of_zero[i];
      }
      result[a] = exponent;
    }
    return;
  }
  result[0] = 0.0;
  for (int i = 0; i < bits_per_symbol_; ++i) {
    const bool flipped = ((c.val >> i) & 1) != 0;
    const double bit_is_zero = flipped ? exponent_of_one[i] : exponent_of_zero[i];
    const double bit_is_one = flipped ? exponent_of_zero[i] : exponent_of_one[i];
    const int width = 1 << i;
    for (int a = 0; a < width; ++a) {
      const double partial = result[a];
      result[a + width] = partial + bit_is_one;
      result[a] = partial + bit_is_zero;
    }
  }
}

void binary_image_channel::SymbolLikelihoods(GFq c, const mapping& symbol_mapping,
                                             std::span<const double> y, std::span<double> result) {
  SymbolLogLikelihoods(c, symbol_mapping, y, result);
  const int q = symbol_mapping.q;
  double largest = -std::numeric_limits<double>::infinity();
  for (int a = 0; a < q; ++a) {
    largest = result[a] > largest ? result[a] : largest;
  }
  for (int a = 0; a < q; ++a) {
    result[a] = std::exp(result[a] - largest);
  }
}

std::unique_ptr<binary_image_channel> MakeBinaryImageChannel(double ebn0_db, int field_size,
                                                             double rate, const char* as_written) {
  if (!IsPowerOfTwo(field_size)) {
    Fail("Binary image channel: q = ", field_size, " is not a power of two\n");
  }
  if (!(rate > 0)) {
    Fail("Binary image channel: the code's rate ", rate,
         " gives no information bits, so Eb/N0 has no meaning\n");
  }
  const double sigma = BinaryImageSigma(ebn0_db, rate);
  if (!(sigma > 0.0) || !std::isfinite(sigma)) {
    if (as_written != nullptr) {
      Fail("Binary image channel: Eb/N0 of ", as_written, " dB gives the noise sigma ", sigma,
           "\n");
    }
    Fail("Binary image channel: Eb/N0 of ", ebn0_db, " dB gives the noise sigma ", sigma, "\n");
  }
  return std::make_unique<binary_image_channel>(Log2(field_size), sigma);
}
