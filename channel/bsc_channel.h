// The binary symmetric channel: levels 0 and 1, each bit flipped with the
// crossover probability.
#pragma once

#include "channel/channel.h"

// Binary entropy in bits, with the logarithm of 0 taken as -1e10.
double BinaryEntropy(double p);
// The crossover probability in [0, 0.5] whose binary entropy is h, by 23
// bisection steps.
double InverseBinaryEntropy(double h);

class BSC_Channel : public Channel {
 public:
  double channel_p = 0.0;

  const char* GetName() override { return "BSC_Channel"; }
  std::ostream& PrintCapacity(double rate) override;
  // Ends the process unless every level is 0.0 or 1.0.
  void ProcessMapping(mapping& symbol_mapping) override;
  // One draw per call: the sent bit, flipped when the draw falls below p.
  double SimulateOutput(double x) override;
  double CalcProbForOutputGivenInput(double y, double x) override;
  double CalcCapacity() override;
};
