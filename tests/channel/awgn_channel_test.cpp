// Tests of the Gaussian channel: its noise draws, density, mapping
// normalisation and refusals, and capacity report.
#include "channel/awgn_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/random.h"
#include "common/report.h"
#include "tests/support/generator_selection.h"

namespace {

// Builds a code from text held in memory, so every caller gets its own ensemble and can change its
// mapping without touching another case.
std::unique_ptr<LDPC_Code> MakeCode(const std::string& code_file) {
  std::istringstream in(code_file);
  return std::make_unique<LDPC_Code>(in);
}

// The Box-Muller cosine branch from the two draws, in the channel's own order
// of operations.
double ExpectedNoise(int radius_draw, int angle_draw, double sigma) {
  // Scales a draw by 2^15. The smallest nonzero draw gives 1 / 32768, about 3.05e-5, so the clamp
  // below changes draw 0 only.
  double u1 = radius_draw / 32768.0;
  if (u1 < 1e-10) {
    u1 = 1e-10;
  }
  const double rho = std::sqrt(std::log(u1) * -2.0);
  // Callers compare with EXPECT_EQ, so the shortened pi and the order of the factors count:
  // regrouping them can change the last bit.
  return std::cos(3.141592653 * (angle_draw / 32768.0) * 2) * rho * sigma;
}

TEST(awgn_channel_test, two_draws_per_output_radius_first) {
  AWGN_Channel channel;
  channel = AWGN_Channel(0.8);
  const std::vector<double> levels = {-1.5, 0.5, 1.0, -0.25, 3.0, 0.0};
  real_vector inputs;
  real_vector outputs;
  inputs.Resize(static_cast<int>(levels.size()));
  for (int i = 0; i < inputs.count; ++i) {
    inputs[i] = levels[i];
  }
  SeedGenerator(2024);
  channel.SimulateOutputs(inputs, outputs);
  const int draw_after = NextDraw();

  SeedGenerator(2024);
  ASSERT_EQ(outputs.count, inputs.count);
  for (int i = 0; i < inputs.count; ++i) {
    const int radius_draw = NextDraw();
    const int angle_draw = NextDraw();
    EXPECT_EQ(outputs[i], ExpectedNoise(radius_draw, angle_draw, 0.8) + levels[i]) << i;
  }
  EXPECT_EQ(NextDraw(), draw_after);
}

TEST(awgn_channel_test, first_draw_of_zero_is_clamped) {
  // This seed makes the next state 0, so the first draw is 0.
  const std::uint32_t seed = 2708534849u;
  SeedGenerator(seed);
  // Guards the premise of the test: with any other first draw the clamp would not be reached.
  ASSERT_EQ(NextDraw(), 0);
  const int angle_draw = NextDraw();

  SeedGenerator(seed);
  const double noise = GaussianNoise(0.5);
  const double largest = std::sqrt(std::log(1e-10) * -2.0);
  EXPECT_EQ(noise, std::cos(3.141592653 * (angle_draw / 32768.0) * 2) * largest * 0.5);
  // Without the clamp, log(0) would be minus infinity and the radius infinite.
  EXPECT_TRUE(std::isfinite(noise));
  EXPECT_NEAR(largest, 6.79, 0.01);
}

TEST(awgn_channel_test, research_generator_deviate_uses_ln_of_one_minus_u1_unclamped) {
  const generator_selection selection(generator_kind::xoshiro256ss);
  SeedGenerator(8);
  // A second generator with the same seed supplies the uniforms separately, so GaussianNoise must
  // consume exactly two per deviate, radius first, to stay in step.
  xoshiro256ss_generator twin;
  twin.Seed(8);
  for (int i = 0; i < 1000; ++i) {
    const double u1 = twin.UniformReal();
    const double u2 = twin.UniformReal();
    // ln(1 - u1) is finite for every u1 in [0, 1), 0 included, where ln(u1) would need a clamp.
    const double rho = std::sqrt(std::log(1 - u1) * -2.0);
    ASSERT_EQ(GaussianNoise(0.7), std::cos(3.141592653 * u2 * 2) * rho * 0.7) << i;
  }
}

struct tail_counts {
  long beyond_4_sigma = 0;
  long beyond_5_sigma = 0;
  double mean = 0;
  double variance = 0;
};

// Reseeds first, so the result depends only on the sample count, the seed and the generator
// selected at the time.
tail_counts CountTails(int samples, std::uint32_t seed) {
  SeedGenerator(seed);
  tail_counts counts;
  double sum = 0;
  double sum_of_squares = 0;
  for (int i = 0; i < samples; ++i) {
    const double g = GaussianNoise(1.0);
    sum += g;
    sum_of_squares += g * g;
    // The counts are nested: a sample beyond 5 sigma is counted here as well.
    counts.beyond_4_sigma += std::fabs(g) > 4 ? 1 : 0;
    counts.beyond_5_sigma += std::fabs(g) > 5 ? 1 : 0;
  }
  counts.mean = sum / samples;
  // Mean of the squares less the square of the mean, dividing by samples rather than samples - 1;
  // at 10^7 samples the difference is far below the tolerance.
  counts.variance = sum_of_squares / samples - counts.mean * counts.mean;
  return counts;
}

// Over 10^7 samples a standard normal lies beyond 4 sigma 633.4 times and
// beyond 5 sigma 5.73 times on average (2 Q(4) = 6.334e-5, 2 Q(5) = 5.733e-7).
// Each count must lie within 4 standard errors (sqrt of its mean) of that
// (seed 1234 gives 628 and 2), at least one sample must lie beyond 5 sigma,
// the mean within 4 / sqrt(10^7) of 0 and the variance within
// 4 sqrt(2 / 10^7) of 1. The classic generator's 2^30 clamped pairs give
// 28 times too many samples beyond 5 sigma and fail such a bound, as checked
// below on a tenth of the samples.
TEST(awgn_channel_test, research_generator_tails_over_ten_million_samples) {
  constexpr int SAMPLES = 10000000;
  const double expected_4 = 6.334248e-5 * SAMPLES;
  const double expected_5 = 5.733031e-7 * SAMPLES;
  // About 9.58, which is more than the expected 5.73. The lower limit is therefore negative and
  // the two-sided check would accept a count of 0, which is why a separate check demands at least
  // one sample.
  const double bound_5 = 4 * std::sqrt(expected_5);
  {
    const generator_selection selection(generator_kind::xoshiro256ss);
    const tail_counts counts = CountTails(SAMPLES, 1234);
    EXPECT_NEAR(static_cast<double>(counts.beyond_4_sigma), expected_4, 4 * std::sqrt(expected_4));
    EXPECT_NEAR(static_cast<double>(counts.beyond_5_sigma), expected_5, bound_5);
    EXPECT_GE(counts.beyond_5_sigma, 1) << "the tail must not be cut off";
    EXPECT_NEAR(counts.mean, 0.0, 4 / std::sqrt(SAMPLES));
    EXPECT_NEAR(counts.variance, 1.0, 4 * std::sqrt(2.0 / SAMPLES));
  }
  // The classic excess shows already over 10^6 samples (seed 1234: 10 beyond
  // 5 sigma against an expected 0.57).
  const double classic_expected_5 = expected_5 / 10;
  // Runs after the block has ended the research generator's selection. The limit is 0.573 + 4 *
  // 0.757 = 3.6, which the classic count of 10 clearly exceeds.
  EXPECT_GT(CountTails(SAMPLES / 10, 1234).beyond_5_sigma,
            classic_expected_5 + 4 * std::sqrt(classic_expected_5))
      << "classic: far too many samples beyond 5 sigma";
}

TEST(awgn_channel_test, density) {
  const double k = std::sqrt(6.283185306);
  struct row {
    double sigma;
    double y;
    double x;
    double density;
  };
  const row cases[] = {
      {1.0, 0.3, 0.3, 1 / k},
      {0.5, -1.0, -1.0, 1 / (k * 0.5)},
      {1.0, 1.0, 0.0, std::exp(-0.5) / k},
      {2.0, 0.0, 2.0, std::exp(-(4.0 / 8.0)) / (k * 2.0)},
      {0.1, 100.0, 0.0, 0.0},
  };
  AWGN_Channel channel;
  for (const row& c : cases) {
    channel = AWGN_Channel(c.sigma);
    EXPECT_DOUBLE_EQ(channel.CalcProbForOutputGivenInput(c.y, c.x), c.density)
        << "sigma " << c.sigma << " y " << c.y << " x " << c.x;
  }
  channel = AWGN_Channel(1.0);
  EXPECT_NEAR(channel.CalcProbForOutputGivenInput(0.0, 0.0), 0.398942, 1e-6);
}

TEST(awgn_channel_test, variance_capacity_and_name) {
  AWGN_Channel channel;
  EXPECT_EQ(channel.NoiseSigma(), -1.0);
  channel = AWGN_Channel(GaussianSigma(0.0));
  EXPECT_EQ(channel.NoiseSigma(), 1.0);
  EXPECT_EQ(channel.NoiseVariance(), 1.0);
  EXPECT_DOUBLE_EQ(channel.CalcCapacity(), 0.5);
  EXPECT_STREQ(channel.GetName(), "AWGN_Channel");
}

TEST(awgn_channel_test, mapping_normalised_to_unit_mean_energy) {
  const double root2 = std::sqrt(2.0);
  const double root5 = std::sqrt(5.0);
  struct row {
    const char* mapping_line;
    std::vector<double> levels;
  };
  // Each level is divided by the root of the mean energy. Levels 0 and 1 have mean 1/2, so 1
  // becomes sqrt(2); -3 -1 1 3 have mean 20 / 4 = 5, as do 1 and 3 with 10 / 2.
  const row cases[] = {
      {"m 2 0 1\n", {0, root2}},
      {"m 2 -1 1\n", {-1, 1}},
      {"m 4 -3 -1 1 3\n", {-3 / root5, -1 / root5, 1 / root5, 3 / root5}},
      {"m 2 1 3\n", {1 / root5, 3 / root5}},  // the mean is scaled, not removed
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.mapping_line);
    auto code = MakeCode(std::string("l 3 1\nr 6 1\n") + c.mapping_line);
    AWGN_Channel channel;
    channel.ProcessMapping(code->ensemble.symbol_mapping);
    // A changed q would make the loop read past the expected levels, so it ends the test.
    ASSERT_EQ(code->ensemble.symbol_mapping.q, static_cast<int>(c.levels.size()));
    for (int i = 0; i < code->ensemble.symbol_mapping.q; ++i) {
      EXPECT_DOUBLE_EQ(code->ensemble.symbol_mapping.levels[i], c.levels[i]) << i;
    }
  }
}

TEST(awgn_channel_test, mapping_of_all_zero_levels_is_refused) {
  auto code = MakeCode("l 3 1\nr 6 1\nm 4 0 0 0 0\n");
  AWGN_Channel channel;
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program; the
  // message is matched against the child's standard error.
  EXPECT_EXIT(channel.ProcessMapping(code->ensemble.symbol_mapping), testing::ExitedWithCode(1),
              "^AWGN_Channel::ProcessMapping: mapping levels are all zero\n$");
}

TEST(awgn_channel_test, mapping_of_infinite_energy_is_refused) {
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad_level : {infinity, -infinity, nan}) {
    SCOPED_TRACE(bad_level);
    auto code = MakeCode("l 3 1\nr 6 1\nm 4 -3 -1 1 3\n");
    // Set directly in the parsed mapping, so that the refusal comes from the channel and not from
    // reading the text.
    code->ensemble.symbol_mapping.levels[2] = bad_level;
    AWGN_Channel channel;
    EXPECT_EXIT(channel.ProcessMapping(code->ensemble.symbol_mapping), testing::ExitedWithCode(1),
                "^AWGN_Channel::ProcessMapping: mapping levels are not finite\n$");
  }
}

// Energies that under- or overflow are computed again on rescaled levels,
// so only truly zero or infinite levels are refused.
TEST(awgn_channel_test, mapping_of_tiny_or_huge_levels_is_normalised) {
  const double root5 = std::sqrt(5.0);
  // Squares of levels near 1e-170 fall below the smallest double and sum to 0, while squares near
  // 1e200 exceed the largest and become infinite, though the levels themselves are ordinary finite
  // numbers.
  for (double unit : {1e-170, 1e-300, 1e200, 1e300}) {
    SCOPED_TRACE(unit);
    auto code = MakeCode("l 3 1\nr 6 1\nm 4 -3 -1 1 3\n");
    for (int i = 0; i < 4; ++i) {
      code->ensemble.symbol_mapping.levels[i] *= unit;
    }
    AWGN_Channel channel;
    channel.ProcessMapping(code->ensemble.symbol_mapping);
    const double expected[] = {-3 / root5, -1 / root5, 1 / root5, 3 / root5};
    for (int i = 0; i < 4; ++i) {
      // A tolerance is used because rescaling adds roundings of its own.
      EXPECT_NEAR(code->ensemble.symbol_mapping.levels[i], expected[i], 1e-15) << i;
    }
  }
}

// The ordinary path divides by sqrt(E / q) with E summed in index order.
TEST(awgn_channel_test, ordinary_mapping_scaled_by_the_plain_energy_to_the_bit) {
  auto code = MakeCode("l 3 1\nr 6 1\nm 8 -7 -5 -3 -1 1 3 5 7.25\n");
  double energy = 0.0;
  for (int i = 0; i < 8; ++i) {
    energy += code->ensemble.symbol_mapping.levels[i] * code->ensemble.symbol_mapping.levels[i];
  }
  const double scale = std::sqrt(energy / 8);
  std::vector<double> expected;
  for (int i = 0; i < 8; ++i) {
    // Computed before ProcessMapping overwrites the levels. It divides, since multiplying by 1 /
    // scale could round differently and the comparison is exact.
    expected.push_back(code->ensemble.symbol_mapping.levels[i] / scale);
  }
  AWGN_Channel channel;
  channel.ProcessMapping(code->ensemble.symbol_mapping);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(code->ensemble.symbol_mapping.levels[i], expected[i]) << i;
  }
}

TEST(awgn_channel_test, capacity_report_text) {
  struct row {
    double snr_db;
    const char* text;
  };
  const row cases[] = {
      {0.0,
       "SNR(dB) = 0 SNR = 1 Noise Sigma = 1\n"
       "Capacity at SNR (symbols per channel use) = 0.25\n"
       "Capacity at SNR (bits per channel use) = 0.5\n"
       "Minimum SNR for rate (dB) = 4.77121 (absolute value) = 3"},
      {3.0,
       "SNR(dB) = 3 SNR = 1.99526 Noise Sigma = 0.707946\n"
       "Capacity at SNR (symbols per channel use) = 0.395671\n"
       "Capacity at SNR (bits per channel use) = 0.791341\n"
       "Minimum SNR for rate (dB) = 4.77121 (absolute value) = 3"},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.snr_db);
    // A (3,6) code over GF(4): rate 1/2, one bit per channel use.
    auto code = MakeCode("l 3 1\nr 6 1\nm 4 -3 -1 1 3\n");
    AWGN_Channel channel;
    channel = AWGN_Channel(GaussianSigma(c.snr_db));
    testing::internal::CaptureStderr();
    std::ostream& returned = channel.PrintCapacity(code->ensemble.Rate());
    report_buffer.Flush();  // the report passes text on at line ends
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    EXPECT_EQ(&returned, &report);
  }
}

}  // namespace
