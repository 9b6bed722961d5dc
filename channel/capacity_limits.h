// The limits that a code's rate puts on each channel's parameter: the
// Shannon limits, the mapping limits (the code's own levels sent with uniform
// symbols), the binary-input limit of the binary image, and the capacities
// and crossover bisection that the channels' capacity reports print.
#pragma once

#include <optional>
#include <vector>

struct constellation;

// Binary entropy in bits, with the logarithm of 0 taken as -1e10.
double BinaryEntropy(double p);
// The crossover probability in [0, 0.5] whose binary entropy is h, by 23
// bisection steps: the limit that the binary symmetric channel's report shows.
double InverseBinaryEntropy(double h);

// The smallest absolute SNR whose Gaussian capacity reaches the bit rate,
// 2^(2 bit_rate) - 1: the limit that the Gaussian channel's report shows.
double MinimumSnrForRate(double bit_rate);

// The capacity in bits per BPSK symbol of the binary-input Gaussian channel
// with noise sigma > 0, by numerical integration (error far below 1e-9),
// never below 0.
double BinaryInputCapacity(double sigma);
// The Eb/N0 in dB at which the binary-input Gaussian channel's capacity
// equals `bit_rate` (information bits per BPSK symbol), by bisection; +inf
// for a bit rate of 1 or more, which no finite Eb/N0 reaches. Requires a bit
// rate above 0.
double MinimumEbN0ForRate(double bit_rate);

// The SNR in dB at which 0.5 log2(1 + SNR) equals the bit rate; none for a
// rate not above 0.
std::optional<double> ShannonLimitSnrDb(double bit_rate);
// The crossover at which 1 - h(p) equals the bit rate; none above 1 bit.
std::optional<double> ShannonLimitCrossover(double bit_rate);
// The Eb/N0 in dB of Shannon's limit for R information bits per real channel
// use, (2^(2R) - 1) / (2R); none for a rate not above 0.
std::optional<double> ShannonLimitEbN0Db(double rate);
// The binary-input limit in Eb/N0 (dB) for R information bits per BPSK
// symbol; none when no finite Eb/N0 reaches it.
std::optional<double> BinaryInputLimitEbN0Db(double rate);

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

// The Eb/N0 in dB of Shannon's limit for b information bits per complex
// channel use (two real dimensions), (2^b - 1) / b; none for b not above 0.
std::optional<double> ShannonLimitComplexEbN0Db(double bits_per_point);
// The Eb/N0 in dB at which the constellation with uniform labels carries b
// information bits per point; none when it cannot.
std::optional<double> ConstellationLimitEbN0Db(const constellation& c, double bits_per_point);
// The largest erasure probability at which 1 - epsilon reaches the rate in
// information bits per bit: 1 - rate; none outside [0, 1].
std::optional<double> ShannonLimitErasure(double rate);
