// Tests of the hard-decision binary image: the bits a symbol is sent as, the
// flip share over many draws, the initial message against the product of
// the bits' crossover factors, the factory's refusals and the report.
#include "channel/hard_binary_image_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "channel/capacity_limits.h"
#include "code/mapping.h"
#include "common/random.h"
#include "common/report.h"
#include "decoder/initial_messages.h"
#include "gf/gfq.h"

namespace {

// The levels run from 100 upwards, far from the bit values 0 and 1, so a channel that read the
// mapping would give results that stand out in the comparisons below.
mapping UnusedMapping(int q) {
  mapping map;
  map.q = q;
  for (int s = 0; s < q; ++s) {
    map.levels[s] = 100.0 + s;
  }
  return map;
}

TEST(hard_binary_image_channel_test, a_symbol_is_sent_as_its_bits_lowest_first) {
  const hard_binary_image_channel channel(4, 0.1);
  // The fill of -5 is no bit value, so an entry that SymbolInputs left unwritten would fail the
  // comparison.
  std::vector<double> inputs(4, -5.0);
  channel.SymbolInputs(9, UnusedMapping(16), inputs);
  EXPECT_EQ(inputs, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(channel.OutputsPerSymbol(), 4);
}

// The fixed seed makes each run repeat the same draws, and the sent bit alternates so that flips
// of 0 and of 1 both count towards the share.
TEST(hard_binary_image_channel_test, flips_the_share_p_of_the_bits) {
  for (double p : {0.0, 0.05, 0.11, 0.5, 1.0}) {
    hard_binary_image_channel channel(1, p);
    xoshiro256ss_generator stream;
    stream.Seed(11);
    stream_source source(stream);
    constexpr int DRAWS = 1000000;
    int flipped = 0;
    for (int i = 0; i < DRAWS; ++i) {
      const double sent = i % 2;
      const double y = channel.SimulateOutput(sent, source);
      ASSERT_TRUE(y == 0.0 || y == 1.0);
      flipped += y != sent ? 1 : 0;
    }
    // Five standard deviations of a share over DRAWS trials: at p = 0.5 that is 5 * sqrt(0.25 /
    // 10^6) = 0.0025. At p = 0 and p = 1 the spread is 0, so the 1e-12 added below leaves room for
    // rounding only and the share must be exact.
    const double spread = 5 * std::sqrt(p * (1 - p) / DRAWS);
    EXPECT_NEAR(static_cast<double>(flipped) / DRAWS, p, spread + 1e-12) << p;
  }
}

TEST(hard_binary_image_channel_test, initial_message_is_the_product_of_bit_factors) {
  // The field is set up before any GFq element is built from a coset below.
  GFq::Initialize(16);
  const mapping map = UnusedMapping(16);
  const double p = 0.1;
  hard_binary_image_channel channel(4, p);
  for (int coset : {0, 7, 12}) {
    const std::vector<double> y = {1, 0, 1, 1};
    std::vector<double> message(16, -1.0);
    InitialMessage(GFq(coset), channel, map, y, message);
    std::vector<double> direct(16, 1.0);
    double sum = 0.0;
    for (int a = 0; a < 16; ++a) {
      for (int i = 0; i < 4; ++i) {
        // The shift binds tighter than the &, so this compares bit i of a ^ coset with output i.
        // With coset 7, a = 10 gives 10 ^ 7 = 13, whose bits lowest first are 1, 0, 1, 1: all four
        // match y and the product is 0.9^4 = 0.6561.
        direct[a] *= ((a ^ coset) >> i & 1) == static_cast<int>(y[i]) ? 1 - p : p;
      }
      // Adding the coset only permutes the symbols, and each bit's two factors add up to 1, so the
      // sum is 1 up to rounding.
      sum += direct[a];
    }
    for (int a = 0; a < 16; ++a) {
      EXPECT_NEAR(message[a], direct[a] / sum, 1e-15) << coset << " " << a;
    }
    // The symbol whose bits were received, once the coset is taken off, is
    // the likeliest: (1 - p)^4 against at most (1 - p)^3 p.
    EXPECT_NEAR(message[0b1101 ^ coset], std::pow(1 - p, 4) / sum, 1e-15);
  }
}

TEST(hard_binary_image_channel_test, capacity_and_report_per_bit) {
  hard_binary_image_channel channel(2, 0.11);
  EXPECT_NEAR(channel.CalcCapacity(), 1 + 0.11 * std::log2(0.11) + 0.89 * std::log2(0.89), 1e-15);
  EXPECT_EQ(channel.CalcProbForOutputGivenInput(1.0, 1.0), 0.89);
  EXPECT_EQ(channel.CalcProbForOutputGivenInput(0.0, 1.0), 0.11);
  testing::internal::CaptureStderr();
  channel.PrintCapacity(0.5);
  report_buffer.Flush();  // the report passes text on at line ends
  // The last figure is the crossover probability at which the capacity falls to the rate 0.5. It
  // lies just above 0.11 because the capacity at 0.11 is still just above 0.5.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "channel_p = 0.11\nCapacity (bits per bit) = 0.500084 Max channel_p for Bit rate: "
            "0.110028");
}

TEST(hard_binary_image_channel_test, refuses_what_it_cannot_carry) {
  EXPECT_EQ(MakeHardBinaryImageChannel(0.1, 2)->BitsPerSymbol(), 1);
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test, and matches
  // the pattern against that child's standard error.
  EXPECT_EXIT(MakeHardBinaryImageChannel(0.1, 12), testing::ExitedWithCode(1),
              "^Hard binary image channel: q = 12 is not a power of two\n$");
  EXPECT_EXIT(MakeHardBinaryImageChannel(2, 4, "2"), testing::ExitedWithCode(1),
              "^Hard binary image channel: crossover probability 2 is outside \\[0, 1\\]\n$");
}

}  // namespace
