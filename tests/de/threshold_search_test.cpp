// Tests of the threshold bisection with a stand-in for the evolution (a step
// at a known parameter), and of the capacity limits against values the sweep
// tool's own limits give for the shipped examples.
#include "de/threshold_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "channel/capacity_limits.h"

namespace {

struct search_case {
  double step;          // converges at and above (or at and below) this
  bool converges_high;  // the search expects SNR-like (true) or crossover-like (false)
  double a, b, tolerance;
  bracket_fault fault;
  bool flipped = false;  // the stand-in converges on the other side
};

class threshold_search_test : public ::testing::TestWithParam<search_case> {};

TEST_P(threshold_search_test, brackets_the_step_or_names_the_fault) {
  const search_case c = GetParam();
  std::vector<double> seen;
  auto evaluate = [&](double x) {
    const bool converged = c.converges_high != c.flipped ? x >= c.step : x <= c.step;
    return threshold_probe{x, converged, converged ? 10 : 100};
  };
  auto reported = [&](const threshold_probe& p) { seen.push_back(p.parameter); };
  bracket_fault fault = bracket_fault::none;
  const threshold_result t =
      SearchThreshold(c.a, c.b, c.tolerance, c.converges_high, evaluate, reported, fault);
  EXPECT_EQ(fault, c.fault);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], c.a);  // both ends first
  EXPECT_EQ(seen[1], c.b);
  EXPECT_EQ(t.probes.size(), seen.size());
  if (c.fault == bracket_fault::none) {
    EXPECT_LE(t.high - t.low, c.tolerance);
    EXPECT_LE(t.low, c.step);
    EXPECT_GE(t.high, c.step);
    EXPECT_EQ(t.estimate, 0.5 * (t.low + t.high));
  } else {
    EXPECT_EQ(seen.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, threshold_search_test,
    ::testing::Values(search_case{6.3, true, 5, 8, 0.01, bracket_fault::none},
                      search_case{0.084, false, 0.05, 0.12, 1e-4, bracket_fault::none},
                      search_case{4.0, true, 5, 8, 0.01, bracket_fault::both_converge},
                      search_case{9.0, true, 5, 8, 0.01, bracket_fault::neither_converges},
                      search_case{0.2, false, 0.05, 0.12, 1e-4, bracket_fault::both_converge},
                      search_case{6.3, false, 5, 8, 0.01, bracket_fault::reversed, true},
                      search_case{0.084, true, 0.05, 0.12, 1e-4, bracket_fault::reversed, true}));

TEST(capacity_limits_test, the_limits_of_the_shipped_examples) {
  EXPECT_NEAR(*ShannonLimitSnrDb(1.0), 4.77121, 1e-5);
  EXPECT_NEAR(*ShannonLimitCrossover(0.5), 0.110028, 1e-6);
  EXPECT_FALSE(ShannonLimitCrossover(2.0));
  EXPECT_FALSE(ShannonLimitSnrDb(0.0));
  EXPECT_NEAR(*MappingLimitSnrDb({-1, 1}, 0.5), 0.187061, 1e-4);
  EXPECT_NEAR(*MappingLimitSnrDb({-3, -1, 1, 3}, 1.0), 5.11833, 1e-4);
  std::vector<double> pam64;
  for (int s = 0; s < 64; ++s) {
    pam64.push_back(2 * s - 63);
  }
  EXPECT_NEAR(*MappingLimitSnrDb(pam64, 3.0), 19.0961, 1e-3);
  // Four levels carry at most 1 bit, whatever the SNR.
  EXPECT_FALSE(MappingLimitSnrDb({-3, -1, 1, 3}, 2.5));
  EXPECT_NEAR(*MappingLimitCrossover({0, 1, 1, 0}, 0.5), 0.110028, 1e-6);
  EXPECT_FALSE(MappingLimitCrossover({-1, 1}, 0.5));
}

}  // namespace
