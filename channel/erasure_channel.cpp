// The binary-image erasure channel: bit erasures, the symbol likelihoods of
// the unerased bits, and the capacity report 1 - epsilon per bit.
#include "channel/erasure_channel.h"

#include "channel/symbol_bits.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"

// Sends a field symbol as separate bits and turns the received values back into one weight per
// symbol. The factory checks the parameters before building the channel; SymbolInputs supplies the
// values that SimulateOutput takes one at a time, and SymbolLikelihoods reads the outputs of a
// whole symbol. The methods only read the two fields set at construction, so they need no order
// among themselves.
std::ostream& erasure_channel::PrintCapacity(double rate) {
  report << "Erasure probability = " << erasure_probability_
         << "\nCapacity (bits per bit) = " << CalcCapacity()
         << " Max erasure probability for Bit rate: " << 1 - rate;
  return report;
}

void erasure_channel::ProcessMapping(mapping&) {}

double erasure_channel::SimulateOutput(double x, random_source& source) {
  const double u = source.UniformReal();
  return u < erasure_probability_ ? ERASED_BIT : x;
}

double erasure_channel::CalcProbForOutputGivenInput(double y, double x) {
  // The erased output must be tested first: it equals neither 0.0 nor 1.0, so the comparison with
  // x below would give it probability 0.
  if (y == ERASED_BIT) {
    return erasure_probability_;
  }
  return y == x ? 1 - erasure_probability_ : 0.0;
}

double erasure_channel::CalcCapacity() {
  return 1 - erasure_probability_;
}

void erasure_channel::SymbolInputs(int symbol, const mapping&, std::span<double> inputs) const {
  for (int i = 0; i < bits_per_symbol_; ++i) {
    inputs[i] = SymbolBit(symbol, i);
  }
}

void erasure_channel::SymbolLikelihoods(GFq c, const mapping& symbol_mapping,
                                        std::span<const double> y, std::span<double> result) {
  for (int a = 0; a < symbol_mapping.q; ++a) {
    const int sent = (GFq(a) + c).val;
    bool consistent = true;
    for (int i = 0; i < bits_per_symbol_ && consistent; ++i) {
      // For sent = 2 (bit 0 is 0, bit 1 is 1), the outputs {ERASED_BIT, 1.0} keep the symbol,
      // while {1.0, ERASED_BIT} rule it out at i = 0 and end the loop.
      consistent = y[i] == ERASED_BIT || y[i] == SymbolBit(sent, i);
    }
    result[a] = consistent ? 1.0 : 0.0;
  }
}

std::unique_ptr<erasure_channel> MakeErasureChannel(double erasure_probability, int field_size,
                                                    const char* as_written) {
  const int bits = FieldBits(field_size);
  if (bits == 0) {
    Fail("Erasure channel: q = ", field_size, " is not a power of two\n");
  }
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(erasure_probability >= 0.0 && erasure_probability <= 1.0)) {
    if (as_written != nullptr) {
      Fail("Erasure channel: erasure probability ", as_written, " is outside [0, 1]\n");
    }
    Fail("Erasure channel: erasure probability ", erasure_probability, " is outside [0, 1]\n");
  }
  return std::make_unique<erasure_channel>(bits, erasure_probability);
}
