// The constellation channel: the points of a symbol's bit groups, complex
// Gaussian noise in the Gaussian channel's recipe, the symbol likelihoods and
// the capacity report with the constellation's minimum Eb/N0.
#include "channel/constellation_channel.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "channel/awgn_channel.h"
#include "channel/symbol_bits.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/report.h"

// Sends a field symbol as one or more constellation points, two reals each, and turns the received
// reals back into one likelihood per field value. The factory checks the constellation, the field
// size and the rate before it derives the noise sigma from Eb/N0, and the channel then keeps all
// it needs for its lifetime. SymbolInputs and SymbolLogLikelihoods both cut a symbol into labels
// with PointLabel, so sender and receiver agree on the bit order only while both use it alike.
std::ostream& constellation_channel::PrintCapacity(double rate) {
  const constellation& c = *points_;
  const double bits_per_point = rate * c.bits_per_point;
  // Inverts ConstellationSigma: 2 information bits per point and sigma 0.5 give 1 / (2 * 2 * 0.25)
  // = 1, which is 0 dB.
  const double ebn0 = 1 / (2 * bits_per_point * noise_sigma_ * noise_sigma_);
  // This is infinite when the rate asks for all the bits of a point or more, as at rate 1, and
  // both forms of the minimum then print as infinity.
  const double limit_db = MinimumConstellationEbN0(c, bits_per_point);
  report << "Constellation = " << c.name << ", " << c.points.size() << " points, "
         << points_per_symbol_ << " per symbol, average energy " << c.file_energy
         << " (normalised to 1)\nEb/N0(dB) = " << 10 * std::log10(ebn0) << " Eb/N0 = " << ebn0
         << " Noise Sigma = " << noise_sigma_
         << "\nCapacity at Eb/N0 (bits per point) = " << CalcCapacity()
         << "\nMinimum Eb/N0 for rate (dB) = " << limit_db
         << " (absolute value) = " << std::pow(10.0, limit_db / 10.0);
  return report;
}

void constellation_channel::ProcessMapping(mapping&) {}

double constellation_channel::SimulateOutput(double x, random_source& source) {
  return GaussianNoise(noise_sigma_, source) + x;
}

double constellation_channel::CalcProbForOutputGivenInput(double y, double x) {
  const double s2 = noise_sigma_ * noise_sigma_;
  return std::exp(-((y - x) * (y - x) / (2 * s2))) / std::sqrt(2 * std::numbers::pi * s2);
}

// The integral is computed afresh on each call, so a caller in a loop should keep the result.
double constellation_channel::CalcCapacity() {
  return ConstellationMutualInformation(*points_, noise_sigma_);
}

// With 4 points and q = 16, symbol 13 (binary 1101) sends label 1 and then label 3, low bits
// first. The span needs room for two reals per point.
void constellation_channel::SymbolInputs(int symbol, const mapping&,
                                         std::span<double> inputs) const {
  const int k = points_->bits_per_point;
  for (int j = 0; j < points_per_symbol_; ++j) {
    const constellation_point& p = points_->points[PointLabel(symbol, j, k)];
    inputs[2 * j] = p.x;
    inputs[2 * j + 1] = p.y;
  }
}

// The exponent of every label at every point is formed once, into a table of
// points_per_symbol * M <= q entries; entry a then adds one per point.
void constellation_channel::SymbolLogLikelihoods(GFq c, const mapping& symbol_mapping,
                                                 std::span<const double> y,
                                                 std::span<double> result) {
  const int k = points_->bits_per_point;
  const int labels = 1 << k;
  double exponents[MAX_Q];
  const double twice_variance = 2 * (noise_sigma_ * noise_sigma_);
  for (int j = 0; j < points_per_symbol_; ++j) {
    for (int label = 0; label < labels; ++label) {
      const constellation_point& p = points_->points[label];
      const double dx = y[2 * j] - p.x;
      const double dy = y[2 * j + 1] - p.y;
      // The Gaussian's constant factor is left out because it is the same for every label and so
      // shifts all entries equally.
      exponents[j * labels + label] = -((dx * dx + dy * dy) / twice_variance);
    }
  }
  for (int a = 0; a < symbol_mapping.q; ++a) {
    // The symbol on the channel is a + c, so its exponent is stored under a, which removes the
    // shift by c for the caller.
    const int sent = (GFq(a) + c).val;
    double exponent = 0.0;
    for (int j = 0; j < points_per_symbol_; ++j) {
      // Noise is independent between points, so exponents add. With 4 labels, label 3 of point 1
      // is at index 1 * 4 + 3 = 7.
      exponent += exponents[j * labels + PointLabel(sent, j, k)];
    }
    result[a] = exponent;
  }
}

void constellation_channel::SymbolLikelihoods(GFq c, const mapping& symbol_mapping,
                                              std::span<const double> y, std::span<double> result) {
  SymbolLogLikelihoods(c, symbol_mapping, y, result);
  // Subtracting the largest exponent makes the best entry exactly 1. Exponents -800 and -802 would
  // both underflow to 0, but become 1 and about 0.135.
  double largest = -std::numeric_limits<double>::infinity();
  for (int a = 0; a < symbol_mapping.q; ++a) {
    largest = result[a] > largest ? result[a] : largest;
  }
  for (int a = 0; a < symbol_mapping.q; ++a) {
    result[a] = std::exp(result[a] - largest);
  }
}

int PointsPerSymbol(const constellation& c, int field_size) {
  const int m = FieldBits(field_size);
  // The zero test on the bits per point also guards the remainder against division by zero.
  // Symbols of 4 bits with 2-bit points give 2 points, while symbols of 3 bits give 0.
  if (m == 0 || c.bits_per_point == 0 || m % c.bits_per_point != 0) {
    return 0;
  }
  return m / c.bits_per_point;
}

std::unique_ptr<constellation_channel> MakeConstellationChannel(double ebn0_db, int field_size,
                                                                double rate,
                                                                const char* as_written) {
  // The channel keeps this constellation even if another one is set later.
  std::shared_ptr<const constellation> points = CurrentConstellation();
  if (points == nullptr) {
    Fail("Constellation channel: no constellation file was given\n");
  }
  const int per_symbol = PointsPerSymbol(*points, field_size);
  if (per_symbol == 0) {
    Fail("Constellation channel: the ", points->points.size(), " points of ", points->name,
         " do not divide the bits of a symbol of GF(", field_size, ")\n");
  }
  // Written as a negation so that a NaN rate is refused too. It must precede the sigma, whose
  // formula divides by the rate.
  if (!(rate > 0)) {
    Fail("Constellation channel: the code's rate ", rate,
         " gives no information bits, so Eb/N0 has no meaning\n");
  }
  // At 0 dB, rate 0.5 and 4 points there is 1 information bit per point, and sigma is sqrt(1 / 2),
  // about 0.707.
  const double sigma = ConstellationSigma(ebn0_db, rate * points->bits_per_point);
  // A finite Eb/N0 can still fail here: 4000 dB overflows the power and gives sigma 0, and -4000
  // dB underflows it and gives infinity.
  if (!(sigma > 0.0) || !std::isfinite(sigma)) {
    if (as_written != nullptr) {
      Fail("Constellation channel: Eb/N0 of ", as_written, " dB gives the noise sigma ", sigma,
           "\n");
    }
    Fail("Constellation channel: Eb/N0 of ", ebn0_db, " dB gives the noise sigma ", sigma, "\n");
  }
  return std::make_unique<constellation_channel>(std::move(points), per_symbol, sigma);
}
