// The published thresholds of the binary (3,6) ensemble: on the Gaussian
// channel sigma* = 0.8809, 1.10 dB as SNR 1/sigma^2; on the BSC p* = 0.0840.
// The reduced tests run at a population of 10^5 and hold 0.1 dB and 0.005;
// the full ones (disabled by default: about a minute on all cores, run with
// --gtest_also_run_disabled_tests) use the default population and hold
// 0.03 dB and 0.002.
#include <gtest/gtest.h>

#include "tests/de/de_support.h"

namespace {

const char* const GAUSSIAN_3_6 = "l 3 1.0\nr 6 1.0\nm 2 -1 1\n";
const char* const BSC_3_6 = "l 3 1.0\nr 6 1.0\nm 2 0 1\n";
constexpr double GAUSSIAN_THRESHOLD_DB = 1.10;
constexpr double BSC_THRESHOLD = 0.0840;

TEST(de_accuracy_test, gaussian_3_6_at_a_reduced_population) {
  const threshold_result t = ThresholdOf(GAUSSIAN_3_6, 'G', 0.8, 1.4, 0.02, 100000);
  EXPECT_NEAR(t.estimate, GAUSSIAN_THRESHOLD_DB, 0.1);
}

TEST(de_accuracy_test, bsc_3_6_at_a_reduced_population) {
  const threshold_result t = ThresholdOf(BSC_3_6, 'B', 0.07, 0.10, 2e-4, 100000);
  EXPECT_NEAR(t.estimate, BSC_THRESHOLD, 0.005);
}

TEST(de_accuracy_test, DISABLED_gaussian_3_6_at_the_default_population) {
  const threshold_result t = ThresholdOf(GAUSSIAN_3_6, 'G', 0.8, 1.4, 0.01, DefaultPopulation(2));
  EXPECT_NEAR(t.estimate, GAUSSIAN_THRESHOLD_DB, 0.03);
}

TEST(de_accuracy_test, DISABLED_bsc_3_6_at_the_default_population) {
  const threshold_result t = ThresholdOf(BSC_3_6, 'B', 0.07, 0.10, 1e-4, DefaultPopulation(2));
  EXPECT_NEAR(t.estimate, BSC_THRESHOLD, 0.002);
}

}  // namespace
