// Tests of the binary symmetric channel, the entropy helpers, the shared
// vector simulation of Channel and the real_vector it fills.
#include "channel/bsc_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel/capacity_limits.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/random.h"
#include "common/report.h"
#include "tests/support/generator_selection.h"

namespace {

// Draws from the process-wide generator are checked by replay: a test seeds it, runs the channel,
// then seeds again with the same value, or seeds a twin generator, and predicts each output from
// the raw draws. Seeding must therefore come directly before the simulation, since one extra draw
// shifts all later ones. Code text parsed here supplies symbol mappings and rates for the mapping
// and report tests, while the entropy helpers are compared with known values and with the exact
// grid their bisection ends on.
std::unique_ptr<LDPC_Code> MakeCode(const std::string& code_file) {
  std::istringstream in(code_file);
  return std::make_unique<LDPC_Code>(in);
}

// Resizing comes first because the loop runs to the vector's own count; an empty list leaves count
// at 0 and writes nothing.
void Fill(real_vector& vector, const std::vector<double>& values) {
  vector.Resize(static_cast<int>(values.size()));
  for (int i = 0; i < vector.count; ++i) {
    vector[i] = values[i];
  }
}

// Eight zeros and eight ones in mixed order, so that flips are exercised in both directions and an
// output stored at the wrong index is likely to show.
const std::vector<double> BITS = {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0};

TEST(bsc_channel_test, binary_entropy) {
  struct row {
    double p;
    double entropy;
  };
  const row cases[] = {{0.5, 1.0}, {0.0, 0.0}, {1.0, 0.0}, {0.1, 0.4689955935892812}};
  for (const row& c : cases) {
    EXPECT_DOUBLE_EQ(BinaryEntropy(c.p), c.entropy) << c.p;
  }
  // The endpoints are checked again for exact equality, as EXPECT_DOUBLE_EQ tolerates a few units
  // in the last place. Evaluated literally, 0 * log2(0) would be NaN.
  EXPECT_EQ(BinaryEntropy(0.0), 0.0);
  EXPECT_EQ(BinaryEntropy(1.0), 0.0);
}

TEST(bsc_channel_test, inverse_binary_entropy_edges) {
  const double step = 0.5 / 8388608.0;  // 0.5 / 2^23
  struct row {
    double h;
    double p;
  };
  // Outside [0, 1] the bisection of [0, 0.5] moves the same way at each step: for h = -0.5 the
  // midpoints run 0.25, 0.125, ... down to 0.5 / 2^23, and for 1.5 they climb to the mirror value
  // below 0.5. Arguments 0 and 1 must give the exact endpoints, which no midpoint reaches.
  const row cases[] = {{0.0, 0.0}, {1.0, 0.5}, {-0.5, step}, {1.5, 0.5 - step}};
  for (const row& c : cases) {
    EXPECT_EQ(InverseBinaryEntropy(c.h), c.p) << c.h;
  }
}

TEST(bsc_channel_test, inverse_binary_entropy_returns_last_of_23_midpoints) {
  const double p = InverseBinaryEntropy(0.5);
  EXPECT_NEAR(p, 0.110028, 1e-6);
  EXPECT_NEAR(BinaryEntropy(p), 0.5, 1e-6);
  // The 23rd midpoint is an odd multiple of 0.5 / 2^24; the midpoint of the
  // final interval or a 24th step would not be.
  const double units = p * 33554432.0;  // p * 2^25
  EXPECT_EQ(units, std::floor(units));
  // Twice an odd number leaves 2 modulo 4. One halving more would make units odd, with remainder 1
  // or 3; one fewer would make it a multiple of 4.
  EXPECT_EQ(std::fmod(units, 4.0), 2.0);
}

TEST(bsc_channel_test, one_draw_per_output_in_input_order) {
  BSC_Channel channel;
  channel = BSC_Channel(0.3);
  real_vector inputs;
  real_vector outputs;
  Fill(inputs, BITS);
  SeedGenerator(12345);
  channel.SimulateOutputs(inputs, outputs);
  // Compared at the end with the draw that follows the replay, this shows that the channel
  // consumed exactly one draw per input and none besides.
  const int draw_after = NextDraw();

  SeedGenerator(12345);
  ASSERT_EQ(outputs.count, inputs.count);
  for (int i = 0; i < inputs.count; ++i) {
    // The comparison is strict: 0.3 * 32768 = 9830.4, so draws 0 to 9830 flip the bit and 9831
    // upwards leave it.
    const int flip = NextDraw() / 32768.0 < 0.3 ? 1 : 0;
    EXPECT_EQ(outputs[i], static_cast<double>(static_cast<int>(BITS[i]) ^ flip)) << i;
  }
  EXPECT_EQ(NextDraw(), draw_after);
}

// A draw scaled into [0, 1) is never below 0 and is always below 1, so p = 0 must never flip and p
// = 1 must always flip. A comparison with <= would break the first case whenever a draw is 0.
TEST(bsc_channel_test, crossover_zero_and_one) {
  BSC_Channel channel;
  SeedGenerator(7);
  for (int i = 0; i < 200; ++i) {
    channel = BSC_Channel(0.0);
    EXPECT_EQ(channel.SimulateOutput(1.0, ProcessRandomSource()), 1.0);
    EXPECT_EQ(channel.SimulateOutput(0.0, ProcessRandomSource()), 0.0);
    channel = BSC_Channel(1.0);
    EXPECT_EQ(channel.SimulateOutput(1.0, ProcessRandomSource()), 0.0);
    EXPECT_EQ(channel.SimulateOutput(0.0, ProcessRandomSource()), 1.0);
  }
}

TEST(bsc_channel_test, research_generator_flips_when_a_53_bit_real_is_below_p) {
  const generator_selection selection(generator_kind::xoshiro256ss);
  BSC_Channel channel;
  channel = BSC_Channel(0.3);
  SeedGenerator(31);
  // The twin gets the same seed but is separate from the process generator, so both can advance in
  // lockstep, one real per output. The first mismatch ends the test.
  xoshiro256ss_generator twin;
  twin.Seed(31);
  for (int i = 0; i < 1000; ++i) {
    const int flip = twin.UniformReal() < 0.3 ? 1 : 0;
    ASSERT_EQ(channel.SimulateOutput(1.0, ProcessRandomSource()), static_cast<double>(1 ^ flip))
        << i;
  }
}

// The flips among `symbols` outputs at crossover p, after seeding with `seed`.
int CountFlips(double p, int symbols, std::uint32_t seed) {
  BSC_Channel channel;
  channel = BSC_Channel(p);
  SeedGenerator(seed);
  int flips = 0;
  for (int i = 0; i < symbols; ++i) {
    flips += channel.SimulateOutput(0.0, ProcessRandomSource()) == 1.0 ? 1 : 0;
  }
  return flips;
}

// At p = 1e-5 over 2 * 10^6 symbols about 20 flips are expected, with a
// standard error of sqrt(20). The classic generator flips with probability
// ceil(32768 p) / 32768 = 3.05e-5, about 61 times, far outside 4 standard
// errors; the check below confirms that the bound can tell them apart.
TEST(bsc_channel_test, research_generator_flip_rate_at_1e_minus_5_is_within_4_standard_errors) {
  constexpr double P = 1e-5;
  constexpr int SYMBOLS = 2000000;
  const double expected = P * SYMBOLS;
  // Four binomial standard errors: 4 * sqrt(20) is about 17.9, so counts from 3 to 37 pass.
  const double bound = 4 * std::sqrt(SYMBOLS * P * (1 - P));
  {
    // The selection lasts only for this block; the count after it must run on the classic
    // generator again.
    const generator_selection selection(generator_kind::xoshiro256ss);
    EXPECT_NEAR(CountFlips(P, SYMBOLS, 2026), expected, bound);
  }
  EXPECT_GT(CountFlips(P, SYMBOLS, 2026), expected + bound) << "classic: 3 times too often";
}

TEST(bsc_channel_test, likelihood_of_output_given_level) {
  struct row {
    double p;
    double y;
    double x;
    double likelihood;
  };
  // The likelihood is 1 - p where output and level agree and p where they differ; p = 0 gives
  // exactly 1 and 0.
  const row cases[] = {
      {0.0, 1, 1, 1.0}, {0.0, 0, 1, 0.0}, {0.1, 0, 0, 0.9}, {0.1, 1, 0, 0.1}, {0.1, 0, 1, 0.1},
  };
  BSC_Channel channel;
  SeedGenerator(99);
  for (const row& c : cases) {
    channel = BSC_Channel(c.p);
    EXPECT_EQ(channel.CalcProbForOutputGivenInput(c.y, c.x), c.likelihood);
  }
  // Equals the first draw after a fresh seeding with 99 only if the calls above left the generator
  // untouched.
  const int next_draw = NextDraw();
  SeedGenerator(99);
  EXPECT_EQ(next_draw, NextDraw()) << "likelihoods draw nothing";
}

TEST(bsc_channel_test, capacity_and_name) {
  BSC_Channel channel;
  channel = BSC_Channel(0.1);
  EXPECT_EQ(channel.CalcCapacity(), 1 - BinaryEntropy(0.1));
  EXPECT_STREQ(channel.GetName(), "BSC_Channel");
}

// Unlike the Gaussian channel, this one must not scale levels to unit energy: dividing by
// sqrt(1/2) would turn each 1 into 1.414, no longer a bit. Repeated levels are accepted.
TEST(bsc_channel_test, mapping_of_zeros_and_ones_passes_unchanged) {
  auto code = MakeCode("l 3 1\nr 6 1\nm 4 0 1 1 0\n");
  BSC_Channel channel;
  channel.ProcessMapping(code->ensemble.symbol_mapping);
  const double expected[] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(code->ensemble.symbol_mapping.levels[i], expected[i]);
  }
}

TEST(bsc_channel_test, mapping_with_other_level_is_refused) {
  // A fraction, a negative level and an integer above 1, each at a different position, so checking
  // only the first level would not suffice.
  for (const char* levels : {"0 1 0.5 0", "-1 1 0 1", "0 1 1 2"}) {
    SCOPED_TRACE(levels);
    auto code = MakeCode(std::string("l 3 1\nr 6 1\nm 4 ") + levels + "\n");
    BSC_Channel channel;
    // The refusal exits the process with status 1; EXPECT_EXIT runs the call in a child process,
    // so the loop can go on to the next mapping.
    EXPECT_EXIT(channel.ProcessMapping(code->ensemble.symbol_mapping), testing::ExitedWithCode(1),
                "^mapping levels must be \\(0,1\\)\n$");
  }
}

TEST(bsc_channel_test, capacity_report_text) {
  struct row {
    const char* code_file;
    double p;
    const char* text;
  };
  // The largest crossover for bit rate R solves 1 - H(p) = R. With R = 0.5 that is the inverse
  // entropy of 0.5, 0.110028; with R = 1 it is the inverse of 0, exactly 0.
  const row cases[] = {
      {"l 3 1\nr 6 1\nm 2 0 1\n", 0.1,
       "channel_p = 0.1\nCapacity (bits per channel use) = 0.531004 Max channel_p for Bit rate: "
       "0.110028"},
      // Rate 1/2 over GF(4) is one bit per use: no crossover can carry it.
      {"l 3 1\nr 6 1\nm 4 0 1 1 0\n", 0.0,
       "channel_p = 0\nCapacity (bits per channel use) = 1 Max channel_p for Bit rate: 0"},
  };
  for (const row& c : cases) {
    auto code = MakeCode(c.code_file);
    BSC_Channel channel;
    channel = BSC_Channel(c.p);
    testing::internal::CaptureStderr();
    std::ostream& returned = channel.PrintCapacity(code->ensemble.Rate());
    report_buffer.Flush();  // the report passes text on at line ends
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    EXPECT_EQ(&returned, &report);
  }
}

TEST(real_vector_test, resize_keeps_array_of_same_size_and_replaces_others) {
  real_vector vector;
  EXPECT_EQ(vector.count, 0);
  EXPECT_EQ(vector.elements, nullptr);
  vector.Resize(5);
  ASSERT_NE(vector.elements, nullptr);
  EXPECT_EQ(vector.count, 5);
  vector[4] = 2.5;
  const double* first_array = vector.elements;
  // Asking for the current size must keep both the array and its contents, hence the marker 2.5
  // written beforehand.
  vector.Resize(5);
  EXPECT_EQ(vector.elements, first_array);
  EXPECT_EQ(vector[4], 2.5);
  vector.Resize(3);
  // Only the count and a non-null array are checked here, as a new allocation may reuse an old
  // address.
  EXPECT_EQ(vector.count, 3);
  ASSERT_NE(vector.elements, nullptr);
  vector.Resize(0);
  EXPECT_EQ(vector.count, 0);
  EXPECT_EQ(vector.elements, nullptr);
  vector.Resize(2);
  vector.Release();
  EXPECT_EQ(vector.count, 0);
  EXPECT_EQ(vector.elements, nullptr);
}

TEST(real_vector_test, simulate_outputs_of_empty_inputs_empties_outputs) {
  BSC_Channel channel;
  real_vector inputs;
  real_vector outputs;
  // Starting from four elements shows that stale outputs are dropped, not merely left alone, when
  // there is nothing to simulate.
  outputs.Resize(4);
  channel.SimulateOutputs(inputs, outputs);
  EXPECT_EQ(outputs.count, 0);
  EXPECT_EQ(outputs.elements, nullptr);
}

}  // namespace
