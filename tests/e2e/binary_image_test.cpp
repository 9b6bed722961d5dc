// End-to-end tests of the binary-image channel (-cI): its equivalence with the
// Gaussian channel for binary codes, and the binary (3,6) code's
// belief-propagation threshold in Eb/N0. Its refusals stand in the
// hostile-input table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// Whole runs are short; a hang fails the test instead of stalling the suite.
constexpr int TIME_LIMIT_SECONDS = 120;

// The last rightbound rate of every run, in run order; -1 for a run without
// iterations.
std::vector<double> FinalRates(const std::string& report) {
  std::vector<double> rates;
  const std::string run_marker = "Initial symbol error rate = ";
  const std::string rate_marker = ": Rightbound SER = ";
  std::size_t at = report.find(run_marker);
  while (at != std::string::npos) {
    const std::size_t next = report.find(run_marker, at + 1);
    const std::string run = report.substr(at, next == std::string::npos ? next : next - at);
    const std::size_t last = run.rfind(rate_marker);
    rates.push_back(last == std::string::npos ? -1.0
                                              : std::atof(run.c_str() + last + rate_marker.size()));
    at = next;
  }
  return rates;
}

int Converged(const std::vector<double>& rates) {
  int count = 0;
  for (double rate : rates) {
    count += rate == 0.0 ? 1 : 0;
  }
  return count;
}

// The report of a run of an example code, sent to standard error.
std::string RunExample(const char* code_file, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = Concat({ExamplePath(code_file)}, options);
  arguments.push_back("-oerr");
  const run_directory dir;
  run_options run;
  run.timeout_seconds = TIME_LIMIT_SECONDS;
  const process_result result = dir.Run(arguments, build::plain, run);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return result.err;
}

std::string NoiseSigmaText(const std::string& report) {
  const std::string marker = "Noise Sigma = ";
  const std::size_t at = report.find(marker);
  return at == std::string::npos ? "" : report.substr(at, report.find('\n', at) - at);
}

// A binary code at Eb/N0 E on the binary image is the Gaussian channel with
// levels -1 1 at SNR E + 10 log10(2 R): the same noise on the opposite
// mapping. The converged shares of 20 runs agree within their sampling error.
TEST(binary_image_test, binary_codes_converge_as_on_the_gaussian_channel) {
  const double ebn0_db = 1.5;
  const double rate = 0.5;
  const std::string snr_db = std::to_string(ebn0_db + 10 * std::log10(2 * rate));
  const std::vector<std::string> common = {"-b200", "-i100", "-r20", "-s5", "-d"};
  std::vector<std::string> image_options = {std::to_string(ebn0_db), "-cI"};
  image_options.insert(image_options.end(), common.begin(), common.end());
  std::vector<std::string> gaussian_options = {snr_db};
  gaussian_options.insert(gaussian_options.end(), common.begin(), common.end());

  const std::string image = RunExample("regular_3_6_gf2.txt", image_options);
  const std::string gaussian = RunExample("regular_3_6_gf2.txt", gaussian_options);
  EXPECT_EQ(NoiseSigmaText(image), NoiseSigmaText(gaussian));
  EXPECT_NE(NoiseSigmaText(image), "");
  const std::vector<double> image_rates = FinalRates(image);
  const std::vector<double> gaussian_rates = FinalRates(gaussian);
  ASSERT_EQ(image_rates.size(), 20u);
  ASSERT_EQ(gaussian_rates.size(), 20u);
  const double p1 = Converged(image_rates) / 20.0;
  const double p2 = Converged(gaussian_rates) / 20.0;
  const double pooled = (p1 + p2) / 2;
  // Neither share is all or nothing, so the comparison has something to see.
  EXPECT_GT(pooled, 0.2);
  EXPECT_LT(pooled, 0.9);
  EXPECT_LE(std::fabs(p1 - p2), 3 * std::sqrt(pooled * (1 - pooled) * 2 / 20)) << p1 << " " << p2;
}

// The binary (3,6) code's belief-propagation threshold is Eb/N0 = 1.10 dB:
// at a block length of 10^5 it converges 0.15 dB above and not 0.1 dB below.
TEST(binary_image_test, binary_3_6_code_converges_above_its_threshold_only) {
  const std::vector<double> above = FinalRates(RunExample(
      "regular_3_6_gf2.txt", {"1.25", "-cI", "-b100000", "-i100", "-r2", "-s3", "-d", "-t4"}));
  ASSERT_EQ(above.size(), 2u);
  EXPECT_EQ(Converged(above), 2);
  const std::vector<double> below = FinalRates(RunExample(
      "regular_3_6_gf2.txt", {"1.0", "-cI", "-b100000", "-i60", "-r2", "-s3", "-d", "-t4"}));
  ASSERT_EQ(below.size(), 2u);
  for (double rate : below) {
    EXPECT_GT(rate, 0.05);
  }
}

// At -3000 dB the report's capacity is 0, not a rounding error below it.
TEST(binary_image_test, the_capacity_far_below_the_limit_is_zero) {
  const run_directory dir;
  dir.Write("code.txt", ExampleText("regular_3_6_gf2.txt"));
  const process_result result = dir.Run({"code.txt", "-3000", "-cI", "-r0", "-oerr"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("\nCapacity at Eb/N0 (bits per BPSK symbol) = 0\n"), std::string::npos)
      << result.err;
}

}  // namespace
