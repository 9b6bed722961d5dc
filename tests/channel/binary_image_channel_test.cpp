// Tests of the binary-image channel: the bits a symbol is sent as, the noise
// draws, the noise sigma for Eb/N0, the binary-input capacity and its limits,
// the initial message against a direct computation, and the capacity report.
#include "channel/binary_image_channel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/capacity_limits.h"
#include "channel/real_vector.h"
#include "code/mapping.h"
#include "common/random.h"
#include "common/report.h"
#include "decoder/decoder.h"
#include "gf/gfq.h"
#include "tests/support/generator_selection.h"

namespace {

binary_image_channel MakeChannel(int m, double sigma) {
  return binary_image_channel(m, sigma);
}

mapping UnusedMapping(int q) {
  mapping map;
  map.q = q;
  for (int s = 0; s < q; ++s) {
    map.levels[s] = 100.0 + s;  // never sent: the bits decide
  }
  return map;
}

TEST(binary_image_channel_test, a_symbol_is_sent_as_its_bits_lowest_first) {
  const binary_image_channel channel = MakeChannel(3, 1.0);
  const mapping map = UnusedMapping(8);
  struct row {
    int symbol;
    std::vector<double> expected;
  };
  const row cases[] = {
      {0, {1, 1, 1}}, {1, {-1, 1, 1}}, {6, {1, -1, -1}}, {7, {-1, -1, -1}}, {4, {1, 1, -1}}};
  for (const row& c : cases) {
    std::vector<double> inputs(3, 0.0);
    channel.SymbolInputs(c.symbol, map, inputs);
    EXPECT_EQ(inputs, c.expected) << c.symbol;
  }
  EXPECT_EQ(channel.OutputsPerSymbol(), 3);
}

// One Gaussian deviate per bit, in input order, by the Gaussian channel's own
// recipe, under either generator.
TEST(binary_image_channel_test, one_gaussian_deviate_per_bit_in_order) {
  for (generator_kind kind : {generator_kind::classic, generator_kind::xoshiro256ss}) {
    const generator_selection selected(kind);
    binary_image_channel channel = MakeChannel(2, 0.7);
    const std::vector<double> bits = {1, -1, -1, 1, 1, 1};
    real_vector inputs;
    real_vector outputs;
    inputs.Resize(static_cast<int>(bits.size()));
    for (int i = 0; i < inputs.count; ++i) {
      inputs[i] = bits[i];
    }
    SeedGenerator(77);
    channel.SimulateOutputs(inputs, outputs);
    const double draw_after = UniformReal();

    SeedGenerator(77);
    ASSERT_EQ(outputs.count, inputs.count);
    for (int i = 0; i < inputs.count; ++i) {
      EXPECT_EQ(outputs[i], GaussianNoise(0.7) + bits[i]) << i;
    }
    EXPECT_EQ(UniformReal(), draw_after);
  }
}

TEST(binary_image_channel_test, sigma_follows_eb_over_n0_and_the_rate) {
  struct row {
    int q;
    double rate;
    double ebn0_db;
    int m;
  };
  const row cases[] = {{2, 0.5, 0.0, 1}, {4, 0.5, 1.5, 2}, {64, 0.5, 1.0, 6}, {16, 0.75, -1.0, 4}};
  for (const row& c : cases) {
    const auto channel = MakeBinaryImageChannel(c.ebn0_db, c.q, c.rate);
    EXPECT_EQ(channel->BitsPerSymbol(), c.m);
    const double variance = 1 / (2 * c.rate * std::pow(10.0, c.ebn0_db / 10));
    EXPECT_NEAR(channel->NoiseSigma() * channel->NoiseSigma(), variance, 1e-15);
  }
  // Rate 1/2 at 0 dB: Es/N0 = 1/2, so sigma is 1.
  EXPECT_DOUBLE_EQ(MakeBinaryImageChannel(0.0, 4, 0.5)->NoiseSigma(), 1.0);
}

TEST(binary_image_channel_test, refuses_fields_and_rates_it_cannot_carry) {
  EXPECT_EXIT(MakeBinaryImageChannel(1.0, 6, 0.5), testing::ExitedWithCode(1),
              "^Binary image channel: q = 6 is not a power of two\n$");
  EXPECT_EXIT(MakeBinaryImageChannel(1.0, 4, 0.0), testing::ExitedWithCode(1),
              "^Binary image channel: the code's rate 0 gives no information bits, so Eb/N0 has "
              "no meaning\n$");
}

// The capacity as h(Y) - h(noise), with the output density of equiprobable
// +-1 integrated by Simpson's rule on a fine grid: another formula and
// another rule than the channel's.
double CapacityByOutputEntropy(double sigma) {
  const double low = -1 - 40 * sigma;
  const double high = 1 + 40 * sigma;
  const int intervals = 400000;
  const double h = (high - low) / intervals;
  auto integrand = [sigma](double y) {
    const double scale = 1 / (sigma * std::sqrt(2 * std::numbers::pi));
    const double a = (y - 1) / sigma;
    const double b = (y + 1) / sigma;
    const double p = 0.5 * scale * (std::exp(-a * a / 2) + std::exp(-b * b / 2));
    return p > 0 ? -p * std::log2(p) : 0.0;
  };
  double sum = integrand(low) + integrand(high);
  for (int k = 1; k < intervals; ++k) {
    sum += (k % 2 == 1 ? 4 : 2) * integrand(low + k * h);
  }
  const double output_entropy = sum * h / 3;
  const double noise_entropy =
      0.5 * std::log2(2 * std::numbers::pi * std::numbers::e * sigma * sigma);
  return output_entropy - noise_entropy;
}

TEST(binary_image_channel_test, capacity_agrees_with_the_output_entropy_to_1e_9) {
  for (double sigma : {0.25, 0.5, 0.8, 0.9786, 1.3, 2.0, 5.0}) {
    EXPECT_NEAR(BinaryInputCapacity(sigma), CapacityByOutputEntropy(sigma), 1e-9) << sigma;
  }
}

TEST(binary_image_channel_test, capacity_runs_from_0_to_1_bit) {
  EXPECT_NEAR(BinaryInputCapacity(0.05), 1.0, 1e-15);
  // At low ratios the capacity is 1 / (2 sigma^2 ln 2) to first order.
  const double sigma = 30.0;
  EXPECT_NEAR(BinaryInputCapacity(sigma) * 2 * sigma * sigma * std::log(2.0), 1.0, 2e-3);
  // Far below any signal (-3000 dB) the integral rounds to a hair above
  // ln 2; the capacity stays 0 rather than going negative.
  EXPECT_EQ(BinaryInputCapacity(1e150), 0.0);
  double previous = 1.0;
  for (double s = 0.3; s < 4; s += 0.1) {
    const double c = BinaryInputCapacity(s);
    EXPECT_LT(c, previous) << s;
    previous = c;
  }
}

// Published limits of binary signalling on the Gaussian channel.
TEST(binary_image_channel_test, minimum_eb_over_n0_for_a_rate) {
  struct row {
    double rate;
    double limit_db;
  };
  const row cases[] = {
      {0.5, 0.187}, {1.0 / 3, -0.495}, {0.25, -0.794}, {2.0 / 3, 1.059}, {0.75, 1.626}};
  for (const row& c : cases) {
    const double limit = MinimumEbN0ForRate(c.rate);
    EXPECT_NEAR(limit, c.limit_db, 0.001) << c.rate;
    EXPECT_NEAR(BinaryInputCapacity(BinaryImageSigma(limit, c.rate)), c.rate, 1e-9) << c.rate;
  }
  // Towards rate 0 the limit approaches ln 2, -1.59 dB, from above.
  const double small_rate_limit = MinimumEbN0ForRate(0.001);
  EXPECT_GT(small_rate_limit, 10 * std::log10(std::log(2.0)));
  EXPECT_LT(small_rate_limit, -1.58);
  EXPECT_EQ(MinimumEbN0ForRate(1.0), std::numeric_limits<double>::infinity());
}

// The message by its plain definition: the product of the bits' Gaussian
// factors, normalised.
std::vector<double> DirectMessage(int m, double sigma, int c, const std::vector<double>& y) {
  const int q = 1 << m;
  std::vector<double> p(q);
  double sum = 0.0;
  for (int a = 0; a < q; ++a) {
    p[a] = 1.0;
    for (int i = 0; i < m; ++i) {
      const double d = y[i] - BitLevel(a ^ c, i);
      p[a] *= std::exp(-d * d / (2 * sigma * sigma));
    }
    sum += p[a];
  }
  for (double& entry : p) {
    entry /= sum;
  }
  return p;
}

TEST(binary_image_channel_test, initial_message_is_the_product_of_bit_likelihoods) {
  struct row {
    int m;
    double sigma;
    int coset;
    std::vector<double> y;
  };
  const row cases[] = {
      {1, 0.9, 0, {0.3}},
      {1, 0.9, 1, {-1.7}},
      {2, 0.8, 2, {0.4, -1.1}},
      {3, 0.6, 5, {1.2, 0.1, -0.7}},
      {6, 0.95, 43, {0.9, -0.2, 1.4, -1.3, 0.05, -0.6}},
  };
  for (const row& c : cases) {
    const int q = 1 << c.m;
    GFq::Initialize(q);
    binary_image_channel channel = MakeChannel(c.m, c.sigma);
    const mapping map = UnusedMapping(q);
    std::vector<double> message(q);
    InitialMessage(GFq(c.coset), channel, map, c.y, message);
    const std::vector<double> expected = DirectMessage(c.m, c.sigma, c.coset, c.y);
    for (int a = 0; a < q; ++a) {
      EXPECT_NEAR(message[a], expected[a], 1e-14 * expected[a] + 1e-300) << c.m << " " << a;
    }
  }
}

// The exponent of entry a is, exactly, the sum from 0.0 of each bit's exponent
// for the value that bit takes in a + c, bit 0 first: the same additions in
// the same order, for every coset symbol.
TEST(binary_image_channel_test, log_likelihoods_are_the_bitwise_sums_in_bit_order) {
  const int degrees[] = {1, 2, 4, 6, 12};
  for (const int m : degrees) {
    const int q = 1 << m;
    GFq::Initialize(q);
    const double sigma = 0.83;
    binary_image_channel channel = MakeChannel(m, sigma);
    const mapping map = UnusedMapping(q);
    std::vector<double> y(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
      y[i] = 1.37 * std::sin(3.1 * i + 0.4 * m);
    }
    const int cosets[] = {0, 1, q / 2, q - 1, (q / 3) | 1};
    std::vector<double> result(static_cast<std::size_t>(q));
    for (const int c : cosets) {
      channel.SymbolLogLikelihoods(GFq(c), map, y, result);
      const double twice_variance = 2 * (sigma * sigma);
      for (int a = 0; a < q; ++a) {
        const int sent = a ^ c;
        double expected = 0.0;
        for (int i = 0; i < m; ++i) {
          const double level = ((sent >> i) & 1) != 0 ? -1.0 : 1.0;
          expected += -((y[i] - level) * (y[i] - level) / twice_variance);
        }
        ASSERT_EQ(std::bit_cast<std::uint64_t>(result[a]), std::bit_cast<std::uint64_t>(expected))
            << "m " << m << " coset " << c << " entry " << a;
      }
    }
  }
}

// Outputs far out with a small sigma make every plain product underflow;
// the message is still the right distribution, all on the sent symbol.
TEST(binary_image_channel_test, initial_message_survives_outputs_far_from_every_level) {
  GFq::Initialize(16);
  binary_image_channel channel = MakeChannel(4, 0.05);
  const mapping map = UnusedMapping(16);
  const std::vector<double> y = {40, -40, 40, 40};  // the bits of 2, far beyond
  std::vector<double> message(16);
  InitialMessage(GFq(7), channel, map, y, message);
  for (int a = 0; a < 16; ++a) {
    // Entry a sends a + 7; the outputs point at 2, so at a = 2 + 7 = 5.
    EXPECT_EQ(message[a], a == 5 ? 1.0 : 0.0) << a;
  }
}

// With one bit per symbol the message is the Gaussian channel's on levels
// -1, 1 for the negated output: the same sigma, the mapping's sign reversed.
TEST(binary_image_channel_test, one_bit_symbols_give_the_gaussian_channels_message) {
  GFq::Initialize(2);
  binary_image_channel image = MakeChannel(1, 0.85);
  AWGN_Channel gaussian(0.85);
  mapping levels = UnusedMapping(2);
  levels.levels[0] = -1;
  levels.levels[1] = 1;
  for (double y : {-2.5, -0.3, 0.0, 0.7, 3.1}) {
    for (int c : {0, 1}) {
      std::vector<double> from_image(2);
      std::vector<double> from_gaussian(2);
      InitialMessage(GFq(c), image, levels, std::vector<double>{y}, from_image);
      InitialMessage(GFq(c), gaussian, levels, -y, from_gaussian);
      EXPECT_NEAR(from_image[0], from_gaussian[0], 1e-15) << y << " " << c;
      EXPECT_NEAR(from_image[1], from_gaussian[1], 1e-15) << y << " " << c;
    }
  }
}

TEST(binary_image_channel_test, capacity_report) {
  GFq::Initialize(64);
  const auto channel = MakeBinaryImageChannel(1.0, 64, 0.5);
  testing::internal::CaptureStderr();
  std::ostream& returned = channel->PrintCapacity(0.5);
  EXPECT_EQ(&returned, &report);
  report_buffer.Flush();  // the report passes text on at line ends
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Eb/N0(dB) = 1 Eb/N0 = 1.25893 Noise Sigma = 0.891251\n"
            "Binary image: 6 BPSK symbols per field symbol\n"
            "Capacity at Eb/N0 (bits per BPSK symbol) = 0.562788\n"
            "Minimum Eb/N0 for rate (dB) = 0.18706 (absolute value) = 1.04401");
}

}  // namespace
