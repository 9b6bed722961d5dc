// The limits that a code's bit rate puts on the channel parameter: the
// Shannon limits of the two channels, and the mapping limits, at which the
// code's own levels sent with uniform symbols carry exactly the rate.
#pragma once

#include <optional>
#include <vector>

// The SNR in dB at which 0.5 log2(1 + SNR) equals the bit rate; none for a
// rate not above 0.
std::optional<double> ShannonLimitSnrDb(double bit_rate);
// The crossover at which 1 - h(p) equals the bit rate; none above 1 bit.
std::optional<double> ShannonLimitCrossover(double bit_rate);

// I(X;Y) in bits for Y = X + N(0, sigma^2), X uniform over the symbols sent as
// `levels` scaled to unit mean energy, sigma^2 = 10^(-snr_db / 10).
double GaussianMutualInformation(const std::vector<double>& levels, double snr_db);
// The SNR in dB at which that information equals the bit rate; none when the
// levels cannot carry the rate.
std::optional<double> MappingLimitSnrDb(const std::vector<double>& levels, double bit_rate);
// The crossover at which the levels (all 0 or 1) carry the bit rate over the
// binary symmetric channel, never above the Shannon limit; none when they
// cannot or are not all 0 or 1.
std::optional<double> MappingLimitCrossover(const std::vector<double>& levels, double bit_rate);
