// The additive white Gaussian noise channel on unit-energy levels.
#pragma once

#include "channel/channel.h"

// One normal deviate of standard deviation sigma by the cosine branch of
// Box-Muller; exactly two draws, radius first.
double GaussianNoise(double sigma);

// The cosine branch of Box-Muller from ln of the radius draw and the angle
// draw u2: the unit normal deviate that GaussianNoise scales. For generators
// of their own (density evolution's streams) that follow the same recipe.
double BoxMullerCosine(double log_radius_draw, double u2);

class AWGN_Channel : public Channel {
 public:
  double noise_sigma = -1.0;

  const char* GetName() override { return "AWGN_Channel"; }
  std::ostream& PrintCapacity(double rate) override;
  // Scales the levels to unit mean energy. Ends the process when the levels
  // are all zero or their energy is not finite.
  void ProcessMapping(mapping& symbol_mapping) override;
  double SimulateOutput(double x) override;
  // Gaussian density of y around x.
  double CalcProbForOutputGivenInput(double y, double x) override;
  double CalcCapacity() override;
  double NoiseVariance() const { return noise_sigma * noise_sigma; }
};
