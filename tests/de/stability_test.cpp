// Tests of the Bhattacharyya functional and the stability condition: the
// Monte-Carlo estimate against the closed forms of the channels that have
// one, the same numbers on any number of threads and from the streams of the
// population's initial messages, and the ensemble's lambda_2 and rho'(1).
#include "de/stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "de/block_streams.h"
#include "tests/de/de_support.h"

namespace {

struct closed_form_case {
  const char* name;
  std::string code;
  char channel;
  double parameter;
  double exact;
};

// The binary image of a symbol of m bits: Delta = ((1 + B)^m - 1) / (q - 1),
// B = exp(-R Eb/N0) the binary Gaussian channel's Bhattacharyya parameter
// at the code's rate R per bit.
double BinaryImageDelta(int q, double rate, double ebn0_db) {
  const double b = std::exp(-rate * std::pow(10.0, ebn0_db / 10.0));
  return (std::pow(1.0 + b, std::log2(q)) - 1.0) / (q - 1);
}

std::vector<closed_form_case> ClosedForms() {
  // GF(2) and levels -1, 1 on the Gaussian channel: exp(-1 / (2 sigma^2)),
  // sigma^2 = 1 / SNR for the unit-energy levels.
  const double snr = std::pow(10.0, 1.0 / 10.0);
  return {
      {"binary Gaussian", "l 3 1.0\nr 6 1.0\nm 2 -1 1\n", 'G', 1.0, std::exp(-snr / 2.0)},
      {"binary image GF(64)",
       "l 2 1.0\nr 4 1.0\nm 64 " +
           [] {
             std::string levels;
             for (int i = 0; i < 64; ++i) {
               levels += std::to_string(i) + (i < 63 ? " " : "");
             }
             return levels;
           }() +
           "\n",
       'I', 1.5, BinaryImageDelta(64, 0.5, 1.5)},
      {"binary image GF(4)", "l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n", 'I', 0.5,
       BinaryImageDelta(4, 0.5, 0.5)},
      // The binary symmetric channel: 2 sqrt(p (1 - p)).
      {"binary symmetric", "l 3 1.0\nr 6 1.0\nm 2 0 1\n", 'B', 0.05, 2.0 * std::sqrt(0.05 * 0.95)},
  };
}

bhattacharyya_estimate EstimateFor(const std::string& text, char letter, double parameter,
                                   int population, int threads, std::uint32_t seed = 1) {
  auto code = CodeFromText(text);
  channel_with_levels c = ChannelFor(*code, letter, parameter);
  thread_pool pool(threads);
  return EstimateBhattacharyya(*c.channel, c.levels, code->ensemble.symbol_mapping.q, population,
                               seed, pool);
}

TEST(stability_test, the_estimate_meets_the_closed_forms_within_its_error) {
  for (const closed_form_case& c : ClosedForms()) {
    SCOPED_TRACE(c.name);
    const bhattacharyya_estimate e = EstimateFor(c.code, c.channel, c.parameter, 200000, 4);
    EXPECT_EQ(e.population, 200000);
    EXPECT_GT(e.standard_error, 0.0);
    // The bound on the error that the documentation states.
    EXPECT_LE(e.standard_error, 1.0 / std::sqrt(200000.0));
    EXPECT_NEAR(e.delta, c.exact, 4.0 * e.standard_error);
  }
}

TEST(stability_test, the_same_numbers_on_any_threads_and_other_numbers_for_another_seed) {
  const std::string code = "l 2 0.5\nl 4 0.5\nr 6 1.0\nm 4 -3 -1 1 3\n";
  const int population = 3 * BLOCK_SAMPLES + 77;
  const bhattacharyya_estimate one = EstimateFor(code, 'G', 5.5, population, 1);
  for (int threads : {2, 5}) {
    const bhattacharyya_estimate many = EstimateFor(code, 'G', 5.5, population, threads);
    EXPECT_EQ(std::memcmp(&one.delta, &many.delta, sizeof(double)), 0) << threads;
    EXPECT_EQ(std::memcmp(&one.standard_error, &many.standard_error, sizeof(double)), 0);
  }
  EXPECT_NE(EstimateFor(code, 'G', 5.5, population, 1, 2).delta, one.delta);
}

// The estimate averages the very messages the evolution starts from.
TEST(stability_test, the_estimate_averages_the_populations_initial_messages) {
  const std::string text = "l 2 0.5\nl 4 0.5\nr 6 1.0\nm 4 -3 -1 1 3\n";
  const int population = BLOCK_SAMPLES + 500;
  auto code = CodeFromText(text);
  channel_with_levels c = ChannelFor(*code, 'G', 6.0);
  thread_pool pool(3);
  density_evolution de(code->ensemble, population, pool);
  de.MakeInitialMessages(*c.channel, c.levels, 9);
  de.ResetToInitial();
  double sum = 0.0;
  for (int i = 0; i < population; ++i) {
    const double* m = de.Rightbound(i);
    double term = 0.0;
    for (int a = 1; a < 4; ++a) {
      term += std::sqrt(m[a] / m[0]);
    }
    sum += term / 3;
  }
  const bhattacharyya_estimate e =
      EstimateBhattacharyya(*c.channel, c.levels, 4, population, 9, pool);
  EXPECT_NEAR(e.delta, sum / population, 1e-12);
}

TEST(stability_test, lambda2_and_the_check_slope_of_a_code_file) {
  struct row {
    const char* code;
    double lambda2;
    double slope;
  };
  const row rows[] = {
      {"l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n", 0.0, 5.0},
      {"l 2 0.25\nl 3 0.75\nr 5 0.5\nr 7 0.5\nm 4 -3 -1 1 3\n", 0.25, 5.0},
      {"l 2 1.0\nr 4 1.0\nm 4 -3 -1 1 3\n", 1.0, 3.0},
  };
  for (const row& r : rows) {
    auto code = CodeFromText(r.code);
    EXPECT_DOUBLE_EQ(DegreeTwoWeight(code->ensemble), r.lambda2) << r.code;
    EXPECT_DOUBLE_EQ(CheckSlope(code->ensemble), r.slope) << r.code;
  }
}

}  // namespace
