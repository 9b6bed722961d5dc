// The additive white Gaussian noise channel on unit-energy levels.
#pragma once

#include <memory>

#include "channel/channel.h"

// The noise sigma at an SNR in dB: 10^(snr_db / 10), then its reciprocal,
// then the square root.
double GaussianSigma(double snr_db);

// One normal deviate of standard deviation sigma by the cosine branch of
// Box-Muller; exactly two draws from `source`, radius first.
double GaussianNoise(double sigma, random_source& source = ProcessRandomSource());

// The cosine branch of Box-Muller from ln of the radius draw and the angle
// draw u2: the unit normal deviate that GaussianNoise scales. For generators
// of their own (density evolution's streams) that follow the same recipe.
double BoxMullerCosine(double log_radius_draw, double u2);

class AWGN_Channel : public Channel {
 public:
  AWGN_Channel() = default;  // the noise sigma is -1 until given
  explicit AWGN_Channel(double noise_sigma) : noise_sigma_(noise_sigma) {}
  double NoiseSigma() const { return noise_sigma_; }

  const char* GetName() override { return "AWGN_Channel"; }
  std::ostream& PrintCapacity(double rate) override;
  // Scales the levels to unit mean energy. Ends the process when the levels
  // are all zero or their energy is not finite.
  void ProcessMapping(mapping& symbol_mapping) override;
  double SimulateOutput(double x, random_source& source) override;
  // Gaussian density of y around x.
  double CalcProbForOutputGivenInput(double y, double x) override;
  // The density's exponent alone, -(y - x)^2 / (2 sigma^2).
  double CalcLogProbForOutputGivenInput(double y, double x) override;
  double CalcCapacity() override;
  double NoiseVariance() const { return noise_sigma_ * noise_sigma_; }

 private:
  double noise_sigma_ = -1.0;
};

// The Gaussian channel at an SNR in dB. Ends the process when the SNR gives
// a noise sigma of 0 or one that is not finite; the message names the SNR as
// `as_written` (the number itself when null).
std::unique_ptr<AWGN_Channel> MakeGaussianChannel(double snr_db, const char* as_written = nullptr);
