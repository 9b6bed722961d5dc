// The hard-decision binary image: each GF(2^m) symbol is sent as its m bits
// (BPSK with hard decisions), each bit flipped with the crossover probability.
#pragma once

#include <memory>
#include <span>

#include "channel/channel.h"

class hard_binary_image_channel : public Channel {
 public:
  // m bits per field symbol (q = 2^m), each flipped with probability p.
  hard_binary_image_channel(int bits_per_symbol, double crossover)
      : bits_per_symbol_(bits_per_symbol), crossover_(crossover) {}
  int BitsPerSymbol() const { return bits_per_symbol_; }
  double Crossover() const { return crossover_; }

  const char* GetName() override { return "hard_binary_image_channel"; }
  // The crossover, the capacity 1 - h(p) per bit and the largest crossover a
  // code of design rate `rate` (information bits per bit) can stand.
  std::ostream& PrintCapacity(double rate) override;
  // The levels are not used: the bits of a symbol decide what is sent.
  void ProcessMapping(mapping& symbol_mapping) override;
  // One draw from `source`: the sent bit x (0.0 or 1.0), flipped when the
  // draw falls below p.
  double SimulateOutput(double x, random_source& source) override;
  // 1 - p when y is the sent bit x, p otherwise.
  double CalcProbForOutputGivenInput(double y, double x) override;
  // 1 - h(p) bits per bit.
  double CalcCapacity() override;

  int OutputsPerSymbol() const override { return bits_per_symbol_; }
  // The m bits of the symbol as 0.0 or 1.0, bit 0 first; the mapping is unused.
  void SymbolInputs(int symbol, const mapping& symbol_mapping,
                    std::span<double> inputs) const override;
  // Entry a is the product over the bits i of 1 - p where the received bit
  // equals bit i of a + c, and p where it differs.
  void SymbolLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                         std::span<double> result) override;

 private:
  int bits_per_symbol_;
  double crossover_;
};

// The channel for a code over GF(field_size). Ends the process when the field
// size is not a power of two or the crossover lies outside [0, 1]; the
// message names it as `as_written` (the number itself when null).
std::unique_ptr<hard_binary_image_channel> MakeHardBinaryImageChannel(
    double crossover, int field_size, const char* as_written = nullptr);
