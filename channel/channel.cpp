// The channel operations shared by every channel kind.
#include "channel/channel.h"

#include <cmath>

#include "channel/real_vector.h"
#include "code/mapping.h"

void Channel::SymbolInputs(int symbol, const mapping& symbol_mapping,
                           std::span<double> inputs) const {
  inputs[0] = symbol_mapping.levels[symbol];
}

void Channel::SymbolLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                                std::span<double> result) {
  for (int a = 0; a < symbol_mapping.q; ++a) {
    // Entry a belongs to code symbol a; the node sent a's level shifted by its coset.
    const GFq sent = GFq(a) + c;
    result[a] = CalcProbForOutputGivenInput(y[0], symbol_mapping.levels[sent.val]);
  }
}

double Channel::CalcLogProbForOutputGivenInput(double y, double x) {
  return std::log(CalcProbForOutputGivenInput(y, x));
}

void Channel::SymbolLogLikelihoods(GFq c, const mapping& symbol_mapping, std::span<const double> y,
                                   std::span<double> result) {
  if (OutputsPerSymbol() != 1) {
    // A channel of several outputs per symbol combines them in its own
    // SymbolLikelihoods; their logarithms serve (-inf for a likelihood of 0).
    SymbolLikelihoods(c, symbol_mapping, y, result);
    for (int a = 0; a < symbol_mapping.q; ++a) {
      result[a] = std::log(result[a]);
    }
    return;
  }
  for (int a = 0; a < symbol_mapping.q; ++a) {
    const GFq sent = GFq(a) + c;
    result[a] = CalcLogProbForOutputGivenInput(y[0], symbol_mapping.levels[sent.val]);
  }
}

// The outputs are simulated in input order, so the random draws follow the
// order of the variable nodes.
void Channel::SimulateOutputs(const real_vector& inputs, real_vector& outputs) {
  outputs.Resize(inputs.count);
  random_source& source = ProcessRandomSource();
  for (int i = 0; i < inputs.count; ++i) {
    outputs[i] = SimulateOutput(inputs[i], source);
  }
}
