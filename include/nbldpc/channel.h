// Channel helpers: the decoder's soft inputs from received values.
#pragma once

#include <span>
#include <vector>

namespace nbldpc {

// The binary image over BPSK and Gaussian noise of standard deviation sigma
// (nbldpc's -cI): bit b of a symbol is sent as 1 - 2b, bit 0 first. The
// log-likelihood ratio of each received value y is 2 y / sigma^2. Throws
// nbldpc::error for a sigma that is not positive and finite or a received
// value that is not a finite number.
std::vector<double> binary_image_llrs(std::span<const double> received, double sigma);

// The noise sigma of the binary image at Eb/N0 in dB for a code of `rate`
// information bits per coded bit: sigma^2 = 1 / (2 rate 10^(Eb/N0 / 10)).
double binary_image_sigma(double ebn0_db, double rate);

// The q log-likelihoods per symbol that the m = log2 q bit LLRs of each
// symbol give (entry a: the sum over bits i of +-llr_i / 2, + for a bit 0 in
// a); llrs.size() must be a multiple of m. Throws nbldpc::error otherwise or
// when q is not a power of two of the library.
std::vector<double> symbol_log_likelihoods_from_bits(std::span<const double> llrs, int q);

// Sends a codeword's binary image: the BPSK values 1 - 2b of its bits, bit 0
// of each symbol first.
std::vector<double> binary_image_of(std::span<const int> codeword, int q);

}  // namespace nbldpc
