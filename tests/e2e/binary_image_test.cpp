// End-to-end tests of the binary-image channel (-cI): its refusals before the
// header, its equivalence with the Gaussian channel for binary codes, and the
// binary (3,6) code's belief-propagation threshold in Eb/N0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/process_runner.h"

namespace {

const std::string EXAMPLES = NBLDPC_EXAMPLES_DIR;

// Whole runs are short; a hang fails the test instead of stalling the suite.
constexpr int TIME_LIMIT_SECONDS = 120;

struct refusal_row {
  const char* name;
  std::string code;                    // written to code.txt
  std::vector<std::string> arguments;  // after the code file name
  std::string message;                 // the whole report
};

// Every fault comes before the header, so the message is all that is written.
TEST(binary_image_test, refusals_come_before_the_header) {
  const std::string gf4 = "l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n";
  const refusal_row rows[] = {
      // The code file's reader refuses fields that do not decode and negative
      // rates before any channel is made; the channel itself refuses rate 0.
      {"prime field",
       "l 3 1\nr 6 1\nm 3 -1 0 1\n",
       {"1", "-cI"},
       "LDPC_Code::GetFromFile: q = 3 does not decode; the field sizes that decode are 2, 4, 8, "
       "16, 32 and 64\n"},
      {"rate 0",
       "l 3 1\nr 3 1\nm 4 -3 -1 1 3\n",
       {"1", "-cI"},
       "Binary image channel: the code's rate 0 gives no information bits, so Eb/N0 has no "
       "meaning\n"},
      {"negative rate",
       "l 3 1\nr 2 1\nm 4 -3 -1 1 3\n",
       {"1", "-cI"},
       "LDPC_Code::GetFromFile: design rate -0.5 is below 0\n"},
      {"Eb/N0 too high",
       gf4,
       {"1e6", "-cI"},
       "Binary image channel: Eb/N0 of 1e6 dB gives the noise sigma 0\n"},
      {"Eb/N0 too low",
       gf4,
       {"-1e6", "-cI"},
       "Binary image channel: Eb/N0 of -1e6 dB gives the noise sigma inf\n"},
      {"no number", gf4, {"abc", "-cI"}, "Invalid channel parameter: abc is not a number\n"},
      {"not finite", gf4, {"nan", "-cI"}, "Invalid channel parameter: nan is not finite\n"},
      {"lowercase letter", gf4, {"1", "-ci"}, "Invalid channel selection\n"},
  };
  for (const refusal_row& row : rows) {
    SCOPED_TRACE(row.name);
    const temp_directory temp;
    WriteFileText(temp.path() + "/code.txt", row.code);
    std::vector<std::string> arguments = {"code.txt"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    run_options options;
    options.program_name = "nbldpc";
    options.timeout_seconds = TIME_LIMIT_SECONDS;
    const process_result result = RunProcess(NBLDPC_BINARY, arguments, temp.path(), options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, row.message);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFileText(temp.path() + "/results.txt"), row.message);
  }
}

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
  std::vector<std::string> arguments = {EXAMPLES + "/" + code_file};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("-oerr");
  const temp_directory temp;
  run_options run;
  run.timeout_seconds = TIME_LIMIT_SECONDS;
  const process_result result = RunProcess(NBLDPC_BINARY, arguments, temp.path(), run);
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

}  // namespace
