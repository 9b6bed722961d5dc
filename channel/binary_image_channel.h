// The binary-image channel: each GF(2^m) symbol is sent as its m bits, each
// bit as one BPSK value over the Gaussian channel; the parameter is Eb/N0.
#pragma once

#include <memory>
#include <span>

#include "channel/channel.h"

// The BPSK value 1 - 2 b of bit i of the symbol value v, b = (v >> i) & 1.
inline double BitLevel(int v, int i) {
  return 1 - 2 * ((v >> i) & 1);
}

// The noise sigma at which a BPSK symbol carrying `bit_rate` information bits
// has the given Eb/N0 in dB: sigma^2 = 1 / (2 bit_rate 10^(Eb/N0 / 10)).
double BinaryImageSigma(double ebn0_db, double bit_rate);

class binary_image_channel : public Channel {
 public:
  // m bits per field symbol (q = 2^m), each with noise sigma.
  binary_image_channel(int bits_per_symbol, double noise_sigma)
      : bits_per_symbol_(bits_per_symbol), noise_sigma_(noise_sigma) {}
  int BitsPerSymbol() const { return bits_per_symbol_; }
  double NoiseSigma() const { return noise_sigma_; }

  const char* GetName() override { return "binary_image_channel"; }
  // The report for a code of design rate `rate`; the information bits per
  // BPSK symbol are rate * m / m = rate.
  std::ostream& PrintCapacity(double rate) override;
  // The levels are read but not used: the bits of a symbol decide what is sent.
  void ProcessMapping(mapping& symbol_mapping) override;
  // One bit's output: x plus the Gaussian channel's noise deviate.
  double SimulateOutput(double x, random_source& source) override;
  // Gaussian density of the bit output y around the BPSK value x.
  double CalcProbForOutputGivenInput(double y, double x) override;
  // Bits per BPSK symbol.
  double CalcCapacity() override;

  int OutputsPerSymbol() const override { return bits_per_symbol_; }
  // The m BPSK values of the symbol's bits, bit 0 first; the mapping is unused.
  void SymbolInputs(int symbol, const mapping& symbol_mapping,
                    std::span<double> inputs) const override;
  // Entry a is exp(sum over the bits i of -(y_i - BitLevel(a + c, i))^2 /
  // (2 sigma^2)), with the largest of the q exponents subtracted before
  // exponentiating, so the largest entry is exactly 1.
  void SymbolLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                         std::span<double> result) override;
  // The exponents of SymbolLikelihoods, before the largest is subtracted.
  void SymbolLogLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                            std::span<double> result) override;

 private:
  int bits_per_symbol_;
  double noise_sigma_;
};

// The channel for a code over GF(field_size) of design rate `rate` at Eb/N0
// in dB. Ends the process, with a message naming the fault, when the field
// size is not a power of two, when the rate is not above 0, and when the
// Eb/N0 gives a noise sigma of 0 or one that is not finite; that message names
// the Eb/N0 as `as_written` (the number itself when null).
std::unique_ptr<binary_image_channel> MakeBinaryImageChannel(double ebn0_db, int field_size,
                                                             double rate,
                                                             const char* as_written = nullptr);
