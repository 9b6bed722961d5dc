// The library's channel helpers for the binary image over BPSK.
#include "nbldpc/channel.h"

#include <bit>
#include <cmath>
#include <string>

#include "channel/binary_image_channel.h"
#include "nbldpc/error.h"
#include "nbldpc/field.h"

namespace nbldpc {

namespace {

// m for a library field of q = 2^m elements; throws otherwise.
int BitsOf(int q) {
  // A power of two has one set bit, so q & (q - 1) is 0 for it: 8 & 7 is 0, 6 & 5 is 4. The range
  // test is needed too, since 0 would pass the bit test.
  if (q < 2 || q > max_field_size || (q & (q - 1)) != 0) {
    throw error("the binary image needs a field of 2^m elements (2 to " +
                std::to_string(max_field_size) + "), not GF(" + std::to_string(q) + ")");
  }
  return std::countr_zero(static_cast<unsigned>(q));
}

}  // namespace

std::vector<double> binary_image_llrs(std::span<const double> received, double sigma) {
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with 0 and negative values.
  if (!(sigma > 0.0) || !std::isfinite(sigma)) {
    throw error("the noise sigma must be a positive finite number");
  }
  // For levels of +1 and -1 in Gaussian noise the log-likelihood ratio is 2y / sigma^2. With sigma
  // 0.5 the scale is 8, so a received -0.25 becomes -2.
  const double scale = 2.0 / (sigma * sigma);
  std::vector<double> llrs;
  llrs.reserve(received.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (!std::isfinite(received[i])) {
      throw error("received value " + std::to_string(i + 1) + " is not a finite number");
    }
    llrs.push_back(scale * received[i]);
  }
  return llrs;
}

double binary_image_sigma(double ebn0_db, double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate) || !std::isfinite(ebn0_db)) {
    throw error("the rate must be above 0 and Eb/N0 finite");
  }
  return BinaryImageSigma(ebn0_db, rate);
}

std::vector<double> symbol_log_likelihoods_from_bits(std::span<const double> llrs, int q) {
  const int bits = BitsOf(q);
  // Bits are grouped in runs of m: for q = 8, 6 values make 2 symbols and 7 are refused. Empty
  // input passes and gives an empty result.
  if (llrs.size() % static_cast<std::size_t>(bits) != 0) {
    throw error(std::to_string(llrs.size()) + " bit values are no whole number of symbols of " +
                std::to_string(bits) + " bits");
  }
  const std::size_t symbols = llrs.size() / static_cast<std::size_t>(bits);
  std::vector<double> result(symbols * static_cast<std::size_t>(q));
  for (std::size_t v = 0; v < symbols; ++v) {
    for (int a = 0; a < q; ++a) {
      double total = 0.0;
      for (int i = 0; i < bits; ++i) {
        // Half a ratio enters with the sign of the bit's level. With levels of +1 and -1, two
        // symbols that differ in one bit are then exactly that bit's ratio apart. The sums are not
        // normalized.
        total += BitLevel(a, i) * llrs[v * static_cast<std::size_t>(bits) + i] * 0.5;
      }
      result[v * static_cast<std::size_t>(q) + a] = total;
    }
  }
  return result;
}

std::vector<double> binary_image_of(std::span<const int> codeword, int q) {
  const int bits = BitsOf(q);
  std::vector<double> levels;
  levels.reserve(codeword.size() * static_cast<std::size_t>(bits));
  for (std::size_t v = 0; v < codeword.size(); ++v) {
    // Checked before BitLevel takes bits of the symbol; the message counts symbols from 1.
    if (codeword[v] < 0 || codeword[v] >= q) {
      throw error("codeword symbol " + std::to_string(v + 1) + " (" + std::to_string(codeword[v]) +
                  ") is not an element of GF(" + std::to_string(q) + ")");
    }
    for (int i = 0; i < bits; ++i) {
      levels.push_back(BitLevel(codeword[v], i));
    }
  }
  return levels;
}

}  // namespace nbldpc
