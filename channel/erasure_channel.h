// The binary-image erasure channel: each GF(2^m) symbol is sent as its m
// bits, and each bit is erased with the erasure probability.
#pragma once

#include <memory>
#include <span>

#include "channel/channel.h"

// The output of an erased bit; an unerased bit arrives as 0.0 or 1.0.
constexpr double ERASED_BIT = -1.0;

class erasure_channel : public Channel {
 public:
  // m bits per field symbol (q = 2^m), each erased with probability epsilon.
  erasure_channel(int bits_per_symbol, double erasure_probability)
      : bits_per_symbol_(bits_per_symbol), erasure_probability_(erasure_probability) {}
  int BitsPerSymbol() const { return bits_per_symbol_; }
  double ErasureProbability() const { return erasure_probability_; }

  const char* GetName() override { return "erasure_channel"; }
  // The erasure probability, the capacity per bit and the largest erasure
  // probability a code of design rate `rate` (information bits per bit) can
  // stand, 1 - rate.
  std::ostream& PrintCapacity(double rate) override;
  // The levels are not used: the bits of a symbol decide what is sent.
  void ProcessMapping(mapping& symbol_mapping) override;
  // One draw from `source`: ERASED_BIT when it falls below the erasure
  // probability, otherwise the sent bit x (0.0 or 1.0).
  double SimulateOutput(double x, random_source& source) override;
  // epsilon for an erased output, 1 - epsilon when y is the sent bit, else 0.
  double CalcProbForOutputGivenInput(double y, double x) override;
  // 1 - epsilon bits per bit.
  double CalcCapacity() override;

  int OutputsPerSymbol() const override { return bits_per_symbol_; }
  // The m bits of the symbol as 0.0 or 1.0, bit 0 first; the mapping is unused.
  void SymbolInputs(int symbol, const mapping& symbol_mapping,
                    std::span<double> inputs) const override;
  // Entry a is 1 when every unerased output equals its bit of a + c, else 0:
  // once normalised, uniform over the symbols the unerased bits allow.
  void SymbolLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                         std::span<double> result) override;

 private:
  int bits_per_symbol_;
  double erasure_probability_;
};

// The erasure channel for a code over GF(field_size). Ends the process when
// the field size is not a power of two or the erasure probability lies
// outside [0, 1]; the message names it as `as_written` (the number itself
// when null).
std::unique_ptr<erasure_channel> MakeErasureChannel(double erasure_probability, int field_size,
                                                    const char* as_written = nullptr);
