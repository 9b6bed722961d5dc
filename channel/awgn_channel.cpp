// The Gaussian channel: Box-Muller noise, Gaussian likelihoods, unit-energy
// mapping levels and the capacity report with the minimum ratio for the rate.
#include "channel/awgn_channel.h"

#include <algorithm>
#include <cmath>

#include "channel/capacity_limits.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"
#include "gf/gfq.h"

namespace {

// ln of the radius draw u1. A classic draw of 0 would make the logarithm
// infinite, so it is clamped; a 53-bit real u1 is below 1, so ln(1 - u1) is
// always finite and needs no clamp.
double LogOfRadiusDraw(double u1, const random_source& source) {
  if (source.HasFineReals()) {
    return std::log(1 - u1);
  }
  return std::log(u1 < 1e-10 ? 1e-10 : u1);
}

}  // namespace

// The truncated pi 3.141592653 is part of the simulated noise sequence, so it
// is kept rather than replaced by a full-precision value.
double BoxMullerCosine(double log_radius_draw, double u2) {
  const double rho = std::sqrt(log_radius_draw * -2.0);
  return std::cos(3.141592653 * u2 * 2) * rho;
}

double GaussianNoise(double sigma, random_source& source) {
  const double u1 = source.UniformReal();
  const double u2 = source.UniformReal();
  return BoxMullerCosine(LogOfRadiusDraw(u1, source), u2) * sigma;
}

double GaussianSigma(double snr_db) {
  return std::sqrt(1.0 / std::pow(10.0, snr_db / 10.0));
}

std::unique_ptr<AWGN_Channel> MakeGaussianChannel(double snr_db, const char* as_written) {
  const double sigma = GaussianSigma(snr_db);
  if (!(sigma > 0.0) || !std::isfinite(sigma)) {
    if (as_written != nullptr) {
      Fail("AWGN_Channel: SNR of ", as_written, " dB gives the noise sigma ", sigma, "\n");
    }
    Fail("AWGN_Channel: SNR of ", snr_db, " dB gives the noise sigma ", sigma, "\n");
  }
  return std::make_unique<AWGN_Channel>(sigma);
}

std::ostream& AWGN_Channel::PrintCapacity(double rate) {
  const double s2 = std::pow(noise_sigma_, 2.0);
  const double snr = 1 / s2;
  const double field_size = static_cast<double>(GFq::q);
  const double bit_rate = rate * std::log(field_size) / std::log(2.0);
  const double min_snr = MinimumSnrForRate(bit_rate);
  report << "SNR(dB) = " << 10 * std::log10(snr) << " SNR = " << snr
         << " Noise Sigma = " << noise_sigma_ << "\nCapacity at SNR (symbols per channel use) = "
         << 0.5 * std::log(1 + snr) / std::log(field_size)
         << "\nCapacity at SNR (bits per channel use) = " << 0.5 * std::log(1 + snr) / std::log(2.0)
         << "\nMinimum SNR for rate (dB) = " << 10 * std::log(min_snr) / std::log(10.0)
         << " (absolute value) = " << min_snr;
  return report;
}

namespace {

double Energy(const mapping& symbol_mapping, double divisor) {
  double energy = 0.0;
  for (int i = 0; i < symbol_mapping.q; ++i) {
    const double level = symbol_mapping.levels[i] / divisor;
    energy += level * level;
  }
  return energy;
}

// The root of the mean energy for levels whose plain energy under- or
// overflowed: the levels are first divided by their largest magnitude, so
// the sum lies between 1 and q. Returns 0 for levels that are all zero and
// a value that is not finite when a level is not finite.
double RescaledRootMeanEnergy(const mapping& symbol_mapping) {
  double largest = 0.0;
  for (int i = 0; i < symbol_mapping.q; ++i) {
    const double magnitude = std::fabs(symbol_mapping.levels[i]);
    if (!std::isfinite(magnitude)) {
      return magnitude;
    }
    largest = std::max(largest, magnitude);
  }
  if (largest == 0.0) {
    return 0.0;
  }
  return largest * std::sqrt(Energy(symbol_mapping, largest) / symbol_mapping.q);
}

}  // namespace

// Requires a mapping with at least one non-zero level and finite levels: the
// levels are divided by the root of their mean energy. Only when the plain
// sum of squares is 0 or not finite is it computed again on rescaled levels,
// so every ordinary mapping is scaled exactly as before.
void AWGN_Channel::ProcessMapping(mapping& symbol_mapping) {
  const double energy = Energy(symbol_mapping, 1.0);
  double scale = std::sqrt(energy / symbol_mapping.q);
  if (energy == 0.0 || !std::isfinite(energy)) {
    scale = RescaledRootMeanEnergy(symbol_mapping);
  }
  if (scale == 0.0) {
    Fail("AWGN_Channel::ProcessMapping: mapping levels are all zero\n");
  }
  if (!std::isfinite(scale)) {
    Fail("AWGN_Channel::ProcessMapping: mapping levels are not finite\n");
  }
  for (int i = 0; i < symbol_mapping.q; ++i) {
    symbol_mapping.levels[i] /= scale;
  }
}

double AWGN_Channel::SimulateOutput(double x, random_source& source) {
  return GaussianNoise(noise_sigma_, source) + x;
}

double AWGN_Channel::CalcProbForOutputGivenInput(double y, double x) {
  // Computed once: the density is evaluated q times per variable node.
  static const double k = std::sqrt(6.283185306);
  const double d2 = (y - x) * (y - x);
  const double s2 = NoiseVariance();
  return std::exp(-(d2 / (2 * s2))) * (1 / (k * noise_sigma_));
}

double AWGN_Channel::CalcLogProbForOutputGivenInput(double y, double x) {
  return -((y - x) * (y - x) / (2 * NoiseVariance()));
}

double AWGN_Channel::CalcCapacity() {
  const double s2 = NoiseVariance();
  return 0.5 * std::log(1 + 1 / s2) / std::log(2.0);
}
