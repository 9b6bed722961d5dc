// The abstract channel: one real level in, one real output out.
#pragma once

#include <ostream>
#include <span>

#include "common/random.h"
#include "gf/gfq.h"

struct mapping;
struct real_vector;

// The most channel outputs any channel sends per field symbol (two reals per
// point for a 2-point constellation over a field of 2^16 symbols), the size
// of the scratch that users of SymbolInputs keep on the stack.
inline constexpr int MAX_OUTPUTS_PER_SYMBOL = 32;

class Channel {
 public:
  virtual ~Channel() = default;

  virtual const char* GetName() = 0;
  // Writes the channel's parameters, capacity and the limit that a code of
  // design rate `rate` (field symbols per channel use, over the current
  // field) imposes to `report`, without a closing line end; returns `report`.
  virtual std::ostream& PrintCapacity(double rate) = 0;
  // Checks or rescales the code's mapping levels in place.
  virtual void ProcessMapping(mapping& symbol_mapping) = 0;
  // One output for input level x, drawing its noise from `source`.
  virtual double SimulateOutput(double x, random_source& source) = 0;
  // Likelihood of output y when level x was sent.
  virtual double CalcProbForOutputGivenInput(double y, double x) = 0;
  // Capacity in bits per channel use.
  virtual double CalcCapacity() = 0;

  // Channel inputs (and outputs) per field symbol; a channel that sends one
  // mapping level per symbol has 1; never above MAX_OUTPUTS_PER_SYMBOL.
  virtual int OutputsPerSymbol() const { return 1; }
  // The OutputsPerSymbol() channel inputs that send `symbol` (a value below
  // q) into `inputs`. By default the mapping level of the symbol.
  virtual void SymbolInputs(int symbol, const mapping& symbol_mapping,
                            std::span<double> inputs) const;
  // The unnormalised likelihoods of the q code symbols of a node with coset
  // symbol c from its OutputsPerSymbol() outputs y, into result[0 .. q-1]. By
  // default entry a is CalcProbForOutputGivenInput(y[0], levels[a + c]).
  virtual void SymbolLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                                 std::span<double> result);
  // The natural logarithm of the likelihood of output y when level x was
  // sent; by default the logarithm of CalcProbForOutputGivenInput (-inf for a
  // likelihood of 0). A channel with an exponential density gives its
  // exponent directly, so that no far output underflows.
  virtual double CalcLogProbForOutputGivenInput(double y, double x);
  // The same as SymbolLikelihoods in the log domain, up to one constant for
  // all q entries: by default entry a is CalcLogProbForOutputGivenInput(y[0],
  // levels[a + c]) for a channel of one output per symbol, and the logarithm
  // of SymbolLikelihoods' entry a for one of several.
  virtual void SymbolLogLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                                    std::span<double> result);

  // Resizes outputs to inputs.count and sets output i = SimulateOutput(input
  // i), in order, drawing from the process-wide generator.
  void SimulateOutputs(const real_vector& inputs, real_vector& outputs);
};
