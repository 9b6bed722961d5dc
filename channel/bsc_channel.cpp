// The binary symmetric channel: its mapping check, bit flips, likelihoods and
// capacity report with the crossover limit for the code's rate.
#include "channel/bsc_channel.h"

#include <cmath>

#include "channel/capacity_limits.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"
#include "gf/gfq.h"

std::ostream& BSC_Channel::PrintCapacity(double rate) {
  // Scales the rate by log2(q) to get bits per channel use: q = 4 at rate 0.25 gives 0.5, so the
  // limit printed is the crossover whose entropy is 0.5, about 0.11. Above 1 bit the entropy
  // argument turns negative and the bisection ends just above 0.
  const double bit_rate = rate * std::log(static_cast<double>(GFq::q)) / std::log(2.0);
  const double max_channel_p = InverseBinaryEntropy(1 - bit_rate);
  report << "channel_p = " << channel_p_
         << "\nCapacity (bits per channel use) = " << 1 - BinaryEntropy(channel_p_)
         << " Max channel_p for Bit rate: " << max_channel_p;
  return report;
}

void BSC_Channel::ProcessMapping(mapping& symbol_mapping) {
  for (int i = 0; i < symbol_mapping.q; ++i) {
    const double level = symbol_mapping.levels[i];
    // Exact comparison, since SimulateOutput truncates the level to an integer bit and the
    // likelihood tests outputs for equality with it; a NaN level fails too.
    if (!(level == 0.0 || level == 1.0)) {
      Fail("mapping levels must be (0,1)\n");
    }
  }
}

double BSC_Channel::SimulateOutput(double x, random_source& source) {
  // Drawn even at crossover 0, so the generator advances equally for every crossover.
  const double u = source.UniformReal();
  const int flip = u < channel_p_ ? 1 : 0;
  const int sent_bit = static_cast<int>(x);
  return static_cast<double>(sent_bit ^ flip);
}

double BSC_Channel::CalcProbForOutputGivenInput(double y, double x) {
  // At crossover 0 a mismatch has likelihood 0, which becomes -inf in the log domain.
  if (y == x) {
    return 1 - channel_p_;
  }
  return channel_p_;
}

double BSC_Channel::CalcCapacity() {
  return 1 - BinaryEntropy(channel_p_);
}

std::unique_ptr<BSC_Channel> MakeBinarySymmetricChannel(double crossover, const char* as_written) {
  // Negated so that NaN is rejected as well; crossovers above 0.5 are accepted.
  if (!(crossover >= 0.0 && crossover <= 1.0)) {
    if (as_written != nullptr) {
      Fail("BSC_Channel: crossover probability ", as_written, " is outside [0, 1]\n");
    }
    Fail("BSC_Channel: crossover probability ", crossover, " is outside [0, 1]\n");
  }
  return std::make_unique<BSC_Channel>(crossover);
}
