// The binary symmetric channel: its mapping check, bit flips, likelihoods and
// capacity report with the crossover limit for the code's rate.
#include "channel/bsc_channel.h"

#include <cmath>

#include "code/mapping.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"
#include "gf/gfq.h"

namespace {

// Base-2 logarithm with -1e10 standing in for the logarithm of 0, so that
// 0 * log(0) contributes exactly 0 to an entropy.
double LogBase2OrFloor(double v) {
  if (v <= 0) {
    return -1e10;
  }
  return std::log(v) / std::log(2.0);
}

}  // namespace

double BinaryEntropy(double p) {
  const double first = -(p * LogBase2OrFloor(p));
  return first - (1 - p) * LogBase2OrFloor(1 - p);
}

// Bisection on [0, 0.5], where the entropy rises; the result is the last
// midpoint tried, after exactly 23 halvings of the interval.
double InverseBinaryEntropy(double h) {
  if (h == 0) {
    return 0.0;
  }
  if (h == 1.0) {
    return 0.5;
  }
  double hi = 0.5;
  double lo = 0.0;
  double mid;
  do {
    mid = (hi + lo) / 2;
    if (BinaryEntropy(mid) > h) {
      hi = mid;
    } else {
      lo = mid;
    }
  } while (hi - lo > 1e-7);
  return mid;
}

std::ostream& BSC_Channel::PrintCapacity(double rate) {
  const double bit_rate = rate * std::log(static_cast<double>(GFq::q)) / std::log(2.0);
  const double max_channel_p = InverseBinaryEntropy(1 - bit_rate);
  report << "channel_p = " << channel_p
         << "\nCapacity (bits per channel use) = " << 1 - BinaryEntropy(channel_p)
         << " Max channel_p for Bit rate: " << max_channel_p;
  return report;
}

void BSC_Channel::ProcessMapping(mapping& symbol_mapping) {
  for (int i = 0; i < symbol_mapping.q; ++i) {
    const double level = symbol_mapping.levels[i];
    if (!(level == 0.0 || level == 1.0)) {
      Fail("mapping levels must be (0,1)\n");
    }
  }
}

double BSC_Channel::SimulateOutput(double x) {
  const double u = UniformReal();
  const int flip = u < channel_p ? 1 : 0;
  const int sent_bit = static_cast<int>(x);
  return static_cast<double>(sent_bit ^ flip);
}

double BSC_Channel::CalcProbForOutputGivenInput(double y, double x) {
  if (y == x) {
    return 1 - channel_p;
  }
  return channel_p;
}

double BSC_Channel::CalcCapacity() {
  return 1 - BinaryEntropy(channel_p);
}
