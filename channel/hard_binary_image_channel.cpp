// The hard-decision binary image: bit flips, the symbol likelihoods of the m
// received bits, and the capacity report of the binary symmetric channel
// per bit.
#include "channel/hard_binary_image_channel.h"

#include "channel/capacity_limits.h"
#include "channel/symbol_bits.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"

// Passes the bits of a field symbol through independent flips and weighs each possible symbol
// against the hard decisions received. The factory checks the parameters before building the
// channel; SymbolInputs gives the bits, SimulateOutput flips them one by one, and
// SymbolLikelihoods multiplies the per-bit probabilities. Nothing changes the two fields after
// construction, so the methods need no order among themselves.
std::ostream& hard_binary_image_channel::PrintCapacity(double rate) {
  // A rate is within capacity while h(p) <= 1 - rate, hence the inverse entropy: rate 0.5 asks for
  // h(p) = 0.5, which holds near p = 0.11.
  report << "channel_p = " << crossover_ << "\nCapacity (bits per bit) = " << CalcCapacity()
         << " Max channel_p for Bit rate: " << InverseBinaryEntropy(1 - rate);
  return report;
}

void hard_binary_image_channel::ProcessMapping(mapping&) {}

double hard_binary_image_channel::SimulateOutput(double x, random_source& source) {
  const double u = source.UniformReal();
  const int flip = u < crossover_ ? 1 : 0;
  // The exclusive-or works on integers, so x must be exactly 0.0 or 1.0; a sent 1.0 with flip 1
  // comes out as 0.0.
  return static_cast<double>(static_cast<int>(x) ^ flip);
}

double hard_binary_image_channel::CalcProbForOutputGivenInput(double y, double x) {
  return y == x ? 1 - crossover_ : crossover_;
}

double hard_binary_image_channel::CalcCapacity() {
  return 1 - BinaryEntropy(crossover_);
}

void hard_binary_image_channel::SymbolInputs(int symbol, const mapping&,
                                             std::span<double> inputs) const {
  for (int i = 0; i < bits_per_symbol_; ++i) {
    inputs[i] = SymbolBit(symbol, i);
  }
}

void hard_binary_image_channel::SymbolLikelihoods(GFq c, const mapping& symbol_mapping,
                                                  std::span<const double> y,
                                                  std::span<double> result) {
  for (int a = 0; a < symbol_mapping.q; ++a) {
    const int sent = (GFq(a) + c).val;
    double likelihood = 1.0;
    for (int i = 0; i < bits_per_symbol_; ++i) {
      // With p = 0.1 and two bits, the four symbols get 0.81, 0.09, 0.09 and 0.01. They add up to
      // 1 because a + c runs through every bit pattern once.
      likelihood *= y[i] == SymbolBit(sent, i) ? 1 - crossover_ : crossover_;
    }
    result[a] = likelihood;
  }
}

std::unique_ptr<hard_binary_image_channel> MakeHardBinaryImageChannel(double crossover,
                                                                      int field_size,
                                                                      const char* as_written) {
  const int bits = FieldBits(field_size);
  if (bits == 0) {
    Fail("Hard binary image channel: q = ", field_size, " is not a power of two\n");
  }
  // The negated test also refuses NaN. Values above 0.5 are accepted, and a differing bit then
  // weighs more than an equal one.
  if (!(crossover >= 0.0 && crossover <= 1.0)) {
    if (as_written != nullptr) {
      Fail("Hard binary image channel: crossover probability ", as_written, " is outside [0, 1]\n");
    }
    Fail("Hard binary image channel: crossover probability ", crossover, " is outside [0, 1]\n");
  }
  return std::make_unique<hard_binary_image_channel>(bits, crossover);
}
