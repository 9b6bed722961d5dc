// End-to-end tests of nbldpc-de: the report of one evolution with its header,
// the threshold search as text and as JSON, and the messages and exit status
// of bad input. Each test runs the real binary in a fresh directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/process_runner.h"

namespace {

// Starts the density-evolution binary with a list of arguments and checks what it prints and the
// status it exits with. RunDe returns the captured streams, and the tests compare them whole, by
// prefix or by fragment, depending on how much of the text is fixed. Rates and thresholds come out
// of random populations, so most of their digits are left open, while header, verdicts and
// messages are matched to the letter. Error messages are expected in `out`, the same stream as the
// report.
const std::string RULE =
    "----------------------------------------------------------------------------\n";
const std::string EXAMPLES = NBLDPC_EXAMPLES_DIR;

// The directory object lives until the function returns, so it outlasts the process that runs in
// it. Code files are named through EXAMPLES and do not depend on it.
process_result RunDe(const std::vector<std::string>& arguments) {
  temp_directory dir;
  return RunProcess(NBLDPC_DE_BINARY, arguments, dir.path());
}

TEST(de_program_test, one_evolution_with_the_simulators_header) {
  const process_result r = RunDe({EXAMPLES + "/regular_3_6_gf4.txt", "9", "--population", "5000",
                                  "--iterations", "40", "--threads", "2"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // A (3,6) ensemble has symbol rate 1 - 3/6 = 0.5, and a GF(4) symbol carries 2 bits, which makes
  // the bit rate 1. Channel and seed are not among the arguments, so G and 1 are pinned here as
  // defaults.
  const std::string header = RULE +
                             "Symbol Rate = 0.5 Bit Rate = 1 Iterations = 40\n"
                             "Sum Lambda = 1 Sum Rhos = 1 Population = 5000 Channel = G\n"
                             "Seed = 1\n"
                             "Generator = xoshiro256**\n";
  EXPECT_EQ(r.out.substr(0, header.size()), header);
  // Density evolution works on an ensemble without a block length, so the header must not name
  // one.
  EXPECT_EQ(r.out.find("Block length"), std::string::npos);
  EXPECT_NE(r.out.find(RULE + "Initial symbol error rate = "), std::string::npos);
  // The leading newline ties the match to iteration 1; without it the line of iteration 11 or 21
  // would match too.
  EXPECT_NE(r.out.find("\n1: Rightbound SER = 0."), std::string::npos);
  // The verdict must follow directly on an iteration line whose rate prints as zero. Which
  // iteration that is stays open.
  EXPECT_NE(r.out.find(": Rightbound SER = 0.0000000000\nConverged after "), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST(de_program_test, the_same_bytes_on_any_number_of_threads) {
  const std::vector<std::string> args = {
      EXAMPLES + "/regular_3_6_gf16.txt", "11", "--population", "10000", "--iterations", "12"};
  std::vector<std::string> one = args, many = args;
  one.insert(one.end(), {"--threads", "1"});
  many.insert(many.end(), {"--threads", "5"});
  const process_result a = RunDe(one);
  ASSERT_EQ(a.exit_status, 0);
  // The whole report is compared, header included, so neither the thread count nor a running time
  // may appear in it.
  EXPECT_EQ(a.out, RunDe(many).out);
}

TEST(de_program_test, threshold_search_as_text_and_as_json) {
  // Halving the 5 dB bracket gives 2.5, 1.25, 0.625 and 0.3125, so four bisection steps after the
  // two ends reach the tolerance of 0.5.
  const std::vector<std::string> args = {EXAMPLES + "/regular_3_6_gf4.txt",
                                         "--threshold",
                                         "4:9",
                                         "--population",
                                         "5000",
                                         "--tolerance",
                                         "0.5"};
  const process_result text = RunDe(args);
  ASSERT_EQ(text.exit_status, 0) << text.out;
  EXPECT_NE(text.out.find("SNR = 4 dB: failed at a fixed point after "), std::string::npos);
  EXPECT_NE(text.out.find("SNR = 9 dB: converged after "), std::string::npos);
  EXPECT_NE(text.out.find("\nThreshold between "), std::string::npos);
  // The Shannon limit at 1 bit per real channel use is 10 log10(2^2 - 1) = 10 log10(3) = 4.77121
  // dB.
  EXPECT_NE(text.out.find("\nDistance to the Shannon limit (4.77121 dB) = "), std::string::npos);
  EXPECT_NE(text.out.find("\nDistance to the mapping limit ("), std::string::npos);

  std::vector<std::string> json_args = args;
  json_args.push_back("--json");
  const process_result json = RunDe(json_args);
  ASSERT_EQ(json.exit_status, 0);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(json.out.rfind("{\"low\": ", 0), 0u) << json.out;
  // Iterations and seed are not among the arguments and show their defaults. The last fragment
  // also fixes the order of the probes: the low end comes first.
  for (const char* key : {"\"high\": ", "\"estimate\": ", "\"population\": 5000",
                          "\"iterations\": 1000", "\"seed\": 1",
                          "\"probes\": [{\"parameter\": 4, "
                          "\"converged\": false"}) {
    EXPECT_NE(json.out.find(key), std::string::npos) << key;
  }
  // A newline at the end and exactly one in total mean that the JSON is a single line.
  EXPECT_EQ(json.out.back(), '\n');
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
}

// The leading minus must not make the parser take the number for an option.
TEST(de_program_test, a_negative_snr_is_a_parameter) {
  const process_result r = RunDe({EXAMPLES + "/regular_3_6_gf4.txt", "-2", "--population", "2000",
                                  "--iterations", "3", "--quiet"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  // Three iterations are too few for the fixed-point rule, so the limit ends the run, and --quiet
  // leaves nothing but the verdict.
  EXPECT_EQ(r.out, "Failed at the iteration limit after 3 iterations\n");
}

TEST(de_program_test, bad_input_gets_one_message_and_status_1) {
  const std::string code = EXAMPLES + "/regular_3_6_gf4.txt";
  struct row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Most rows fail while the arguments are read. The last one has to run both ends of its bracket
  // before the fault shows, hence its small population.
  const std::vector<row> rows = {
      {{"nosuch.txt", "5"}, "Error opening file nosuch.txt\n"},
      {{code, "5", "--population", "0"},
       "nbldpc-de: --population needs a whole number from 1 to 268435456, not \"0\"\n"},
      {{code, "5", "--iterations", "x"},
       "nbldpc-de: --iterations needs a whole number from 0 to 10000000, not \"x\"\n"},
      {{code, "5", "--channel", "Q"}, "nbldpc-de: --channel needs G or B, not \"Q\"\n"},
      {{code, "5", "--channel", "I"},
       "nbldpc-de: --channel I: the binary-image channel is not part of this build\n"},
      {{code, "--threshold", "7"}, "nbldpc-de: --threshold needs A:B, not \"7\"\n"},
      {{code, "--threshold", "7:5"}, "nbldpc-de: --threshold needs A below B, not \"7:5\"\n"},
      {{code, "5", "--tolerance", "0"},
       "nbldpc-de: --tolerance needs a number above 0, not \"0\"\n"},
      {{code, "5", "--seed"}, "nbldpc-de: option \"--seed\" needs a value\n"},
      {{code, "5", "--bogus"}, "nbldpc-de: unknown option \"--bogus\"\n"},
      {{code, "five"}, "Invalid channel parameter: five is not a number\n"},
      {{code, "5", "6"},
       "nbldpc-de: give the code file and one channel parameter (or --threshold A:B)\n"},
      {{code, "0.1", "--channel", "B"}, "mapping levels must be (0,1)\n"},
      {{code, "--threshold", "9:10", "--population", "2000", "--quiet"},
       "nbldpc-de: 9 and 10 do not bracket the threshold: both ends converge\n"},
  };
  for (const row& r : rows) {
    const process_result result = RunDe(r.arguments);
    EXPECT_EQ(result.exit_status, 1) << r.message;
    // Equality on the whole output means that no header or partial report precedes the message.
    EXPECT_EQ(result.out, r.message);
  }
}

TEST(de_program_test, without_operands_the_usage_text) {
  const process_result r = RunDe({});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out.rfind("usage: nbldpc-de CODE PARAM [options]\n", 0), 0u);
}

}  // namespace
