// The constellation channel: each GF(2^m) symbol is sent as m / log2 M
// points of a labelled two-dimensional constellation over the complex
// Gaussian channel; the parameter is Eb/N0.
#pragma once

#include <memory>
#include <span>

#include "channel/channel.h"
#include "channel/constellation.h"

class constellation_channel : public Channel {
 public:
  // `points_per_symbol` points of `points` per field symbol, with noise
  // sigma per real dimension.
  constellation_channel(std::shared_ptr<const constellation> points, int points_per_symbol,
                        double noise_sigma)
      : points_(std::move(points)),
        points_per_symbol_(points_per_symbol),
        noise_sigma_(noise_sigma) {}
  const constellation& Points() const { return *points_; }
  int PointsPerSymbol() const { return points_per_symbol_; }
  double NoiseSigma() const { return noise_sigma_; }

  const char* GetName() override { return "constellation_channel"; }
  // The constellation, the Eb/N0 line, the capacity in bits per point and the
  // smallest Eb/N0 at which it carries a code of design rate `rate`.
  std::ostream& PrintCapacity(double rate) override;
  // The levels are not used: the labels of a symbol's bits decide what is sent.
  void ProcessMapping(mapping& symbol_mapping) override;
  // One real dimension: x plus one deviate of the Gaussian recipe.
  double SimulateOutput(double x, random_source& source) override;
  // Gaussian density of y around x in one real dimension.
  double CalcProbForOutputGivenInput(double y, double x) override;
  // The constellation-constrained capacity in bits per point.
  double CalcCapacity() override;

  // Two reals (in-phase, then quadrature) per point.
  int OutputsPerSymbol() const override { return 2 * points_per_symbol_; }
  // Point j of a symbol has the label of bits j k .. j k + k - 1 of its value
  // (k = log2 M); its two coordinates go to inputs 2 j and 2 j + 1.
  void SymbolInputs(int symbol, const mapping& symbol_mapping,
                    std::span<double> inputs) const override;
  // Entry a is exp(sum over the points j of -|y_j - s(label_j(a + c))|^2 /
  // (2 sigma^2)), with the largest of the q exponents subtracted first.
  void SymbolLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                         std::span<double> result) override;
  // The exponents themselves, the log-likelihoods up to one constant, so
  // that no far symbol underflows.
  void SymbolLogLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                            std::span<double> result) override;

 private:
  std::shared_ptr<const constellation> points_;
  int points_per_symbol_;
  double noise_sigma_;
};

// The label of point j of symbol value v, for k bits per point.
inline int PointLabel(int v, int j, int k) {
  return (v >> (j * k)) & ((1 << k) - 1);
}

// The channel for a code over GF(field_size) of design rate `rate` at Eb/N0
// in dB, sending CurrentConstellation(). Ends the process when none is set,
// when the field size is not a power of two whose bits the points' labels
// divide, when the rate is not above 0 or the Eb/N0 gives no finite positive
// sigma (the message names the Eb/N0 as `as_written`, the number when null).
std::unique_ptr<constellation_channel> MakeConstellationChannel(double ebn0_db, int field_size,
                                                                double rate,
                                                                const char* as_written = nullptr);
// The points per field symbol of GF(field_size) for the constellation, or 0
// when log2 M does not divide m.
int PointsPerSymbol(const constellation& c, int field_size);
