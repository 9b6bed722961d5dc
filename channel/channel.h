// The abstract channel: one real level in, one real output out.
#pragma once

#include <ostream>

struct mapping;
struct real_vector;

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
  // One output for input level x; draws random numbers.
  virtual double SimulateOutput(double x) = 0;
  // Likelihood of output y when level x was sent.
  virtual double CalcProbForOutputGivenInput(double y, double x) = 0;
  // Capacity in bits per channel use.
  virtual double CalcCapacity() = 0;

  // Resizes outputs to inputs.count and sets output i = SimulateOutput(input
  // i), in order.
  void SimulateOutputs(const real_vector& inputs, real_vector& outputs);
};
