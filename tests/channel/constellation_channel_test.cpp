// Tests of constellation files and the constellation channel: reading and
// refusing files, the points a symbol is sent as, the complex noise over
// many draws, the initial message against its direct formula, the
// constellation-constrained capacity against BPSK's and a Monte-Carlo
// estimate, the minimum Eb/N0, and a 2-point constellation at q = 2 against
// the binary-image channel.
#include "channel/constellation_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/binary_image_channel.h"
#include "channel/capacity_limits.h"
#include "channel/constellation.h"
#include "code/mapping.h"
#include "common/random.h"
#include "common/report.h"
#include "decoder/initial_messages.h"
#include "gf/gfq.h"

namespace {

const char* const QPSK_TEXT =
    "# Gray QPSK, energy 2 as written\n"
    "constellation 4\n"
    "1 1   # label 0\n"
    "-1 1\n"
    "\n"
    "1 -1\n"
    "-1 -1\n";

const char* const BPSK_TEXT = "constellation 2\n1 0\n-1 0\n";

// Square 16-QAM, label bits 0-1 the in-phase Gray index, bits 2-3 the
// quadrature one.
std::string Qam16Text() {
  const int level[4] = {-3, -1, 3, 1};  // by Gray label
  std::string text = "constellation 16\n";
  for (int label = 0; label < 16; ++label) {
    text += std::to_string(level[label & 3]) + " " + std::to_string(level[label >> 2]) + "\n";
  }
  return text;
}

mapping UnusedMapping(int q) {
  mapping map;
  map.q = q;
  for (int s = 0; s < q; ++s) {
    map.levels[s] = 100.0 + s;
  }
  return map;
}

TEST(constellation_test, a_file_is_read_and_scaled_to_energy_1) {
  const constellation c = ParseConstellation("qpsk.txt", QPSK_TEXT);
  EXPECT_EQ(c.name, "qpsk.txt");
  EXPECT_EQ(c.bits_per_point, 2);
  EXPECT_EQ(c.file_energy, 2.0);
  ASSERT_EQ(c.points.size(), 4u);
  const double s = 1 / std::sqrt(2.0);
  EXPECT_DOUBLE_EQ(c.points[1].x, -s);
  EXPECT_DOUBLE_EQ(c.points[1].y, s);
  EXPECT_DOUBLE_EQ(c.points[2].y, -s);
}

TEST(constellation_test, bad_files_are_refused_with_the_file_name) {
  struct row {
    const char* text;
    const char* what;
  };
  const row cases[] = {
      {"", "no \"constellation M\" line"},
      {"# only a comment\n", "no \"constellation M\" line"},
      {"points 2\n1 0\n-1 0\n", "line 1 must be \"constellation M\""},
      {"constellation 2 3\n1 0\n-1 0\n", "line 1 must be \"constellation M\""},
      {"constellation 3\n1 0\n-1 0\n0 1\n", "M = 3 is not a power of two from 2 to 1024"},
      {"constellation 1\n1 0\n", "M = 1 is not a power of two from 2 to 1024"},
      {"constellation 2048\n", "M = 2048 is not a power of two from 2 to 1024"},
      {"constellation 4\n1 0\n-1 0\n", "M = 4 but 2 points follow"},
      {"constellation 2\n1 0\n-1 0\n0 0\n", "M = 2 but 3 points follow"},
      {"constellation 2\n1 0\n-1\n", "line 3 is not a point \"x y\""},
      {"constellation 2\n1 0\n-1 0 0\n", "line 3 is not a point \"x y\""},
      {"constellation 2\n1 x\n-1 0\n", "line 2 is not a point \"x y\""},
      {"constellation 2\n0 0\n0 0\n", "the points have no energy"},
      {"constellation 2\n1e308 0\n1e308 0\n", "the points have no energy"},
  };
  for (const row& c : cases) {
    EXPECT_EXIT(ParseConstellation("f.txt", c.text), testing::ExitedWithCode(1),
                "^Constellation file f.txt: " + std::string(c.what) + "\n$")
        << c.text;
  }
  EXPECT_EXIT(ReadConstellationFile("no-such-file.txt"), testing::ExitedWithCode(1),
              "^Constellation file no-such-file.txt: .+\n$");
}

// Point j of a symbol is the label of its bits 2j and 2j + 1 (QPSK at
// GF(16): two points per symbol).
TEST(constellation_channel_test, a_symbol_is_sent_as_the_points_of_its_bit_groups) {
  auto points = std::make_shared<const constellation>(ParseConstellation("q", QPSK_TEXT));
  const constellation_channel channel(points, 2, 0.5);
  EXPECT_EQ(channel.OutputsPerSymbol(), 4);
  std::vector<double> inputs(4, 0.0);
  channel.SymbolInputs(0b0111, UnusedMapping(16), inputs);  // labels 3, then 1
  const double s = 1 / std::sqrt(2.0);
  EXPECT_EQ(inputs, (std::vector<double>{-s, -s, -s, s}));
}

// Each real dimension gets one deviate of the Gaussian recipe: over 10^6
// draws mean 0 and variance sigma^2 within five standard errors.
TEST(constellation_channel_test, noise_has_mean_0_and_variance_sigma_squared_per_dimension) {
  auto points = std::make_shared<const constellation>(ParseConstellation("q", QPSK_TEXT));
  const double sigma = 0.3;
  constellation_channel channel(points, 1, sigma);
  xoshiro256ss_generator stream;
  stream.Seed(3);
  stream_source source(stream);
  constexpr int DRAWS = 1000000;
  double sum[2] = {0, 0};
  double squares[2] = {0, 0};
  for (int i = 0; i < DRAWS; ++i) {
    const double x = i % 2 == 0 ? 0.7 : -0.7;
    const double noise = channel.SimulateOutput(x, source) - x;
    sum[i % 2] += noise;
    squares[i % 2] += noise * noise;
  }
  for (int d = 0; d < 2; ++d) {
    const double n = DRAWS / 2.0;
    EXPECT_NEAR(sum[d] / n, 0.0, 5 * sigma / std::sqrt(n)) << d;
    EXPECT_NEAR(squares[d] / n, sigma * sigma, 5 * sigma * sigma * std::sqrt(2 / n)) << d;
  }
}

// The product over the points of exp(-|y - s|^2 / (2 sigma^2)), normalised,
// formed from the sum of the exponents with the largest one taken off (far
// from every point each factor alone underflows to 0).
std::vector<double> DirectMessage(const constellation& c, int per_symbol, double sigma, int coset,
                                  const std::vector<double>& y) {
  const int q = 1 << (per_symbol * c.bits_per_point);
  std::vector<double> exponent(static_cast<std::size_t>(q), 0.0);
  for (int a = 0; a < q; ++a) {
    for (int j = 0; j < per_symbol; ++j) {
      const constellation_point& s = c.points[PointLabel(a ^ coset, j, c.bits_per_point)];
      const double d2 = std::pow(y[2 * j] - s.x, 2) + std::pow(y[2 * j + 1] - s.y, 2);
      exponent[a] -= d2 / (2 * sigma * sigma);
    }
  }
  const double largest = *std::max_element(exponent.begin(), exponent.end());
  std::vector<double> p(static_cast<std::size_t>(q));
  double sum = 0.0;
  for (int a = 0; a < q; ++a) {
    p[a] = std::exp(exponent[a] - largest);
    sum += p[a];
  }
  for (double& entry : p) {
    entry /= sum;
  }
  return p;
}

TEST(constellation_channel_test, initial_message_is_the_product_over_the_points) {
  struct row {
    std::string text;
    int q;
    int per_symbol;
    double sigma;
    int coset;
    std::vector<double> y;
  };
  const std::vector<row> cases = {
      {Qam16Text(), 16, 1, 0.2, 5, {0.3, -0.9}},
      {Qam16Text(), 16, 1, 0.02, 0, {2.0, 2.0}},  // far away: exponents near -10^4
      {QPSK_TEXT, 16, 2, 0.6, 9, {0.1, -1.2, 0.8, 0.4}},
      {QPSK_TEXT, 4, 1, 0.4, 3, {-0.2, 0.9}},
  };
  for (const row& c : cases) {
    GFq::Initialize(c.q);
    auto points = std::make_shared<const constellation>(ParseConstellation("c", c.text));
    constellation_channel channel(points, c.per_symbol, c.sigma);
    std::vector<double> message(static_cast<std::size_t>(c.q), -1.0);
    InitialMessage(GFq(c.coset), channel, UnusedMapping(c.q), c.y, message);
    const std::vector<double> direct = DirectMessage(*points, c.per_symbol, c.sigma, c.coset, c.y);
    double total = 0.0;
    for (int a = 0; a < c.q; ++a) {
      EXPECT_NEAR(message[a], direct[a], 1e-12) << c.q << " " << c.coset << " " << a;
      total += message[a];
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
  }
}

// A Monte-Carlo estimate of I = log2 M - E[log2 sum_j exp(-(|y - s_j|^2 -
// |y - s|^2) / (2 sigma^2))] with its standard error.
struct estimate {
  double value;
  double error;
};

estimate MonteCarloInformation(const constellation& c, double sigma, int samples) {
  xoshiro256ss_generator stream;
  stream.Seed(17);
  stream_source source(stream);
  double sum = 0.0;
  double squares = 0.0;
  for (int n = 0; n < samples; ++n) {
    const constellation_point& s = c.points[static_cast<std::size_t>(n) % c.points.size()];
    const double zx = GaussianNoise(sigma, source);
    const double zy = GaussianNoise(sigma, source);
    double inner = 0.0;
    for (const constellation_point& t : c.points) {
      const double d2 = std::pow(s.x + zx - t.x, 2) + std::pow(s.y + zy - t.y, 2);
      inner += std::exp(-(d2 - (zx * zx + zy * zy)) / (2 * sigma * sigma));
    }
    const double loss = std::log2(inner);
    sum += loss;
    squares += loss * loss;
  }
  const double mean = sum / samples;
  const double variance = squares / samples - mean * mean;
  return {c.bits_per_point - mean, std::sqrt(variance / samples)};
}

TEST(constellation_channel_test, capacity_agrees_with_a_monte_carlo_estimate) {
  const constellation c = ParseConstellation("16qam", Qam16Text());
  for (double es_n0_db : {-3.0, 5.0, 10.0, 15.0}) {
    const double sigma = std::sqrt(1 / (2 * std::pow(10.0, es_n0_db / 10)));
    const estimate e = MonteCarloInformation(c, sigma, 200000);
    EXPECT_NEAR(ConstellationMutualInformation(c, sigma), e.value, 5 * e.error + 1e-9) << es_n0_db;
  }
}

// The panel rule against one with twice as many panels, and M = 2 against
// the binary-input capacity, both to 1e-6 bits and better.
TEST(constellation_channel_test, capacity_is_accurate_to_1e_6) {
  const constellation bpsk = ParseConstellation("bpsk", BPSK_TEXT);
  for (double sigma : {0.25, 0.5, 0.8, 0.9786, 1.3, 2.0, 5.0}) {
    EXPECT_NEAR(ConstellationMutualInformation(bpsk, sigma), BinaryInputCapacity(sigma), 1e-8)
        << sigma;
  }
  const constellation qam = ParseConstellation("16qam", Qam16Text());
  for (double sigma : {0.02, 0.05, 0.1, 0.2, 0.4, 1.0, 3.0}) {
    EXPECT_NEAR(ConstellationMutualInformation(qam, sigma),
                ConstellationMutualInformation(qam, sigma, 4), 1e-9)
        << sigma;
  }
  EXPECT_NEAR(ConstellationMutualInformation(qam, 1e-4), 4.0, 1e-9);
  EXPECT_NEAR(ConstellationMutualInformation(qam, 1e4), 0.0, 1e-6);
}

TEST(constellation_channel_test, minimum_eb_over_n0_carries_the_rate) {
  const constellation bpsk = ParseConstellation("bpsk", BPSK_TEXT);
  EXPECT_NEAR(MinimumConstellationEbN0(bpsk, 0.5), MinimumEbN0ForRate(0.5), 1e-5);
  const constellation qam = ParseConstellation("16qam", Qam16Text());
  for (double b : {1.0, 2.0, 3.0, 3.5}) {
    const double limit = MinimumConstellationEbN0(qam, b);
    EXPECT_NEAR(ConstellationMutualInformation(qam, ConstellationSigma(limit, b)), b, 1e-5) << b;
    // Two dimensions of Gaussian inputs need (2^b - 1) / b, always less.
    EXPECT_GT(limit, *ShannonLimitComplexEbN0Db(b)) << b;
  }
  EXPECT_TRUE(std::isinf(MinimumConstellationEbN0(qam, 4.0)));
}

// q = 2, a 2-point constellation on the real axis: the same sigma as the
// binary-image channel, and the same message from the in-phase output
// whatever the quadrature one, so the two channels agree in distribution.
TEST(constellation_channel_test, two_points_at_q_2_are_the_binary_image_channel) {
  GFq::Initialize(2);
  SetCurrentConstellation(ParseConstellation("bpsk", BPSK_TEXT));
  const auto q_channel = MakeConstellationChannel(1.5, 2, 0.5);
  const auto i_channel = MakeBinaryImageChannel(1.5, 2, 0.5);
  EXPECT_DOUBLE_EQ(q_channel->NoiseSigma(), i_channel->NoiseSigma());
  const mapping map = UnusedMapping(2);
  for (double y : {-1.7, -0.2, 0.0, 0.4, 2.5}) {
    for (int coset : {0, 1}) {
      std::vector<double> from_q(2);
      std::vector<double> from_i(2);
      InitialMessage(GFq(coset), *q_channel, map, std::vector<double>{y, 0.37 * y - 1}, from_q);
      InitialMessage(GFq(coset), *i_channel, map, std::vector<double>{y}, from_i);
      EXPECT_NEAR(from_q[0], from_i[0], 1e-15) << y;
      EXPECT_NEAR(from_q[1], from_i[1], 1e-15) << y;
    }
  }
}

TEST(constellation_channel_test, factory_refusals_and_report) {
  GFq::Initialize(16);
  SetCurrentConstellation(ParseConstellation("qam16.txt", Qam16Text()));
  const auto channel = MakeConstellationChannel(5.0, 16, 0.5);
  EXPECT_NEAR(channel->NoiseSigma(), ConstellationSigma(5.0, 2.0), 1e-15);
  testing::internal::CaptureStderr();
  channel->PrintCapacity(0.5);
  report_buffer.Flush();  // the report passes text on at line ends
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.substr(0, text.find("\nCapacity")),
            "Constellation = qam16.txt, 16 points, 1 per symbol, average energy 10 (normalised to "
            "1)\nEb/N0(dB) = 5 Eb/N0 = 3.16228 Noise Sigma = 0.281171");
  EXPECT_NE(text.find("\nCapacity at Eb/N0 (bits per point) = 2.68"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMinimum Eb/N0 for rate (dB) = 2.10"), std::string::npos) << text;

  EXPECT_EXIT(MakeConstellationChannel(5.0, 8, 0.5), testing::ExitedWithCode(1),
              "^Constellation channel: the 16 points of qam16.txt do not divide the bits of a "
              "symbol of GF\\(8\\)\n$");
  EXPECT_EXIT(MakeConstellationChannel(5.0, 16, 0.0), testing::ExitedWithCode(1),
              "^Constellation channel: the code's rate 0 gives no information bits");
  EXPECT_EXIT(MakeConstellationChannel(-4000.0, 16, 0.5, "-4000"), testing::ExitedWithCode(1),
              "^Constellation channel: Eb/N0 of -4000 dB gives the noise sigma");
}

}  // namespace
