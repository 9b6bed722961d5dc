// End-to-end tests of nbldpc-de: the report of one evolution with its header,
// the threshold search as text and as JSON, the channels and the limits the
// sweep tool learns from it, and the messages and exit status of bad input.
// Each test runs the real binary in a fresh directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// Runs the density-evolution binary on given arguments and checks its exit status and output text.
// RunDe makes a new directory for each call, so no run sees files left by another, and example
// inputs are passed through ExamplePath. Expected text is either written out in the test or taken
// from a second run that must agree, for example with another thread count or spelling of an
// option. Populations and iteration counts are kept small, so most checks concern form and
// agreement rather than precise thresholds.
process_result RunDe(const std::vector<std::string>& arguments) {
  const run_directory dir;
  return dir.Run(arguments, build::density_evolution);
}

TEST(de_program_test, one_evolution_with_the_simulators_header) {
  const process_result r = RunDe({ExamplePath("regular_3_6_gf4.txt"), "9", "--population", "5000",
                                  "--iterations", "40", "--threads", "2"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // The rates follow from the ensemble: variable degree 3 and check degree 6 give 1 - 3/6 = 0.5
  // symbols, and a GF(4) symbol carries 2 bits, so the bit rate is 0.5 * 2 = 1. No seed is passed,
  // so the line also fixes the default seed of 1.
  const std::string header = RULE +
                             "Symbol Rate = 0.5 Bit Rate = 1 Iterations = 40\n"
                             "Sum Lambda = 1 Sum Rhos = 1 Population = 5000 Channel = G\n"
                             "Seed = 1\n"
                             "Generator = xoshiro256**\n";
  EXPECT_EQ(r.out.substr(0, header.size()), header);
  // An evolution works on an ensemble, not on a code of some length, so the header must not print
  // a block length.
  EXPECT_EQ(r.out.find("Block length"), std::string::npos);
  EXPECT_NE(r.out.find(RULE + "Initial symbol error rate = "), std::string::npos);
  EXPECT_NE(r.out.find("\n1: Rightbound SER = 0."), std::string::npos);
  // The rate of exactly zero and the verdict are matched as one string, so the last iteration line
  // must be directly followed by the verdict, with nothing printed in between.
  EXPECT_NE(r.out.find(": Rightbound SER = 0.0000000000\nConverged after "), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST(de_program_test, the_same_bytes_on_any_number_of_threads) {
  const std::vector<std::string> args = {
      ExamplePath("regular_3_6_gf16.txt"), "11", "--population", "10000", "--iterations", "12"};
  // Both lists start as copies of the same arguments and differ only in the thread count, so a
  // difference in the output can come from nothing else.
  std::vector<std::string> one = args, many = args;
  one.insert(one.end(), {"--threads", "1"});
  many.insert(many.end(), {"--threads", "5"});
  const process_result a = RunDe(one);
  ASSERT_EQ(a.exit_status, 0);
  EXPECT_EQ(a.out, RunDe(many).out);
}

TEST(de_program_test, threshold_search_as_text_and_as_json) {
  const std::vector<std::string> args = {ExamplePath("regular_3_6_gf4.txt"),
                                         "--threshold",
                                         "4:9",
                                         "--population",
                                         "5000",
                                         "--tolerance",
                                         "0.5"};
  const process_result text = RunDe(args);
  ASSERT_EQ(text.exit_status, 0) << text.out;
  // 4 dB lies below the Shannon limit of 4.77121 dB checked further down, so that end has to fail.
  // The limit itself is that of 1 bit per real channel use: the SNR is 2^2 - 1 = 3, and 10
  // log10(3) = 4.77121.
  EXPECT_NE(text.out.find("SNR = 4 dB: failed at a fixed point after "), std::string::npos);
  EXPECT_NE(text.out.find("SNR = 9 dB: converged after "), std::string::npos);
  EXPECT_NE(text.out.find("\nThreshold between "), std::string::npos);
  EXPECT_NE(text.out.find("\nDistance to the Shannon limit (4.77121 dB) = "), std::string::npos);
  EXPECT_NE(text.out.find("\nDistance to the mapping limit ("), std::string::npos);

  std::vector<std::string> json_args = args;
  json_args.push_back("--json");
  const process_result json = RunDe(json_args);
  ASSERT_EQ(json.exit_status, 0);
  // rfind with position 0 can match only at the start, so this tests a prefix: the object must
  // open with "low" and nothing may come before it.
  EXPECT_EQ(json.out.rfind("{\"low\": ", 0), 0u) << json.out;
  // The 1000 iterations and seed 1 are defaults, since the arguments set neither. The first entry
  // of the probes must be the lower end, 4 dB, and it must not have converged.
  for (const char* key : {"\"high\": ", "\"estimate\": ", "\"population\": 5000",
                          "\"iterations\": 1000", "\"seed\": 1",
                          "\"probes\": [{\"parameter\": 4, "
                          "\"converged\": false"}) {
    EXPECT_NE(json.out.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(json.out.back(), '\n');
  // With the check that the last character is a newline, a count of one means the whole result is
  // a single line, which a caller can read as one record.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
}

// The binary (3,6) code sent as BPSK: its threshold in Eb/N0 lies between
// 0.9 and 1.4 dB (1.10 dB is the published one), beside the binary input's
// limit of 0.187 dB.
TEST(de_program_test, the_binary_image_channel_in_eb_n0) {
  const process_result r =
      RunDe({ExamplePath("regular_3_6_gf2.txt"), "--channel", "I", "--threshold", "0.9:1.4",
             "--population", "20000", "--tolerance", "0.1"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Eb/N0 = 0.9 dB: failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Eb/N0 = 1.4 dB: converged"), std::string::npos) << r.out;
  // A GF(2) symbol is one bit, hence one BPSK symbol per field symbol. At rate 1/2 the Shannon
  // limit in Eb/N0 is (2^(2 * 0.5) - 1) / (2 * 0.5) = 1, which is 0 dB; the limit for a binary
  // input lies higher.
  EXPECT_NE(r.out.find("\nBinary image: 1 BPSK symbols per field symbol\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nDistance to the Shannon limit (0 dB) = "), std::string::npos);
  EXPECT_NE(r.out.find("\nDistance to the mapping limit (0.18706 dB) = "), std::string::npos);
}

// The constellation, erasure and hard binary-image channels, each searched
// from a bracket around its threshold on the GF(16) (3,6) ensemble.
TEST(de_program_test, thresholds_on_the_constellation_erasure_and_hard_image_channels) {
  // The options hold the bracket the program searches, while low and high are the narrower window
  // in which the estimate must fall.
  struct row {
    std::vector<std::string> options;
    double low;
    double high;
  };
  const row cases[] = {
      {{"--channel", "Q", "--constellation", ExamplePath("qam16_gray.constellation"), "--threshold",
        "2.5:5"},
       3.6,
       3.8},
      {{"--channel", "E", "--threshold", "0.35:0.45"}, 0.395, 0.402},
      {{"--channel", "H", "--threshold", "0.05:0.11"}, 0.082, 0.087},
  };
  for (const row& c : cases) {
    const process_result r =
        RunDe(Concat({ExamplePath("regular_3_6_gf16.txt"), "--population", "20000", "--threads",
                      "2", "--tolerance", "0.002", "--json"},
                     c.options));
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::size_t at = r.out.find("\"estimate\": ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The key with its quotes, colon and space is 12 characters long, so the number starts at
    // offset 12. atof stops at the first character that is not part of a number and gives 0 when
    // there is none, which is below every low and so fails the next check.
    const double estimate = std::atof(r.out.c_str() + at + 12);
    EXPECT_GT(estimate, c.low) << r.out;
    EXPECT_LT(estimate, c.high) << r.out;
  }
}

TEST(de_program_test, a_negative_snr_is_a_parameter) {
  // The leading dash must not make -2 an option, although -x is rejected as an unknown one. The
  // parameter lies far below this code's Shannon limit, so the run cannot converge in 3
  // iterations. Failing to converge is a result and not an error, hence status 0, and --quiet
  // leaves only the verdict.
  const process_result r = RunDe({ExamplePath("regular_3_6_gf4.txt"), "-2", "--population", "2000",
                                  "--iterations", "3", "--quiet"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out, "Failed at the iteration limit after 3 iterations\n");
}

TEST(de_program_test, bad_input_gets_one_message_and_status_1) {
  const std::string code = ExamplePath("regular_3_6_gf4.txt");
  struct row {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each row gives the exact output. The messages come from different stages: option parsing,
  // reading the code file, making the channel and, for 9:10, the search itself after both ends
  // were evaluated. The constellation row fails because 16 points carry 4 bits while a GF(4)
  // symbol has only 2. The rows with 0.1 on channel B have a valid parameter, but the levels of
  // this code are not 0 and 1.
  const std::vector<row> rows = {
      {{"nosuch.txt", "5"}, "Error opening file nosuch.txt\n"},
      {{code, "5", "--population", "0"},
       "nbldpc-de: --population needs a whole number from 1 to 268435456, not \"0\"\n"},
      {{code, "5", "--iterations", "x"},
       "nbldpc-de: --iterations needs a whole number from 0 to 10000000, not \"x\"\n"},
      {{code, "5", "--channel", "Q"}, "Constellation channel: no constellation file was given\n"},
      {{code, "5", "--constellation", "qam16.txt"},
       "nbldpc-de: --constellation is for --channel Q\n"},
      {{code, "5", "--constellation="}, "nbldpc-de: --constellation needs a file name\n"},
      {{code, "5", "--channel", "Q", "--constellation", ExamplePath("qam16_gray.constellation")},
       "Constellation channel: the 16 points of " + ExamplePath("qam16_gray.constellation") +
           " do not divide the bits of a symbol of GF(4)\n"},
      {{code, "5", "--channel", "X"}, "nbldpc-de: --channel needs G, B, I, Q, E or H, not \"X\"\n"},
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
      // An abbreviated flag takes no value: the number after it is an operand.
      {{code, "7", "--js", "-5"},
       "nbldpc-de: give the code file and one channel parameter (or --threshold A:B)\n"},
      {{code, "7", "--chan", "G"},
       "nbldpc-de: ambiguous option \"--chan\": --channel or --channels\n"},
      {{code, "7", "--json=1"}, "nbldpc-de: option \"--json\" takes no value\n"},
      {{code, "7", "-x"}, "nbldpc-de: unknown option \"-x\"\n"},
      {{code, "5", "--threads", "1025"},
       "nbldpc-de: --threads needs a whole number from 0 to 1024, not \"1025\"\n"},
      {{"--channels", code}, "nbldpc-de: --channels takes no code file\n"},
      {{code, "--limits", "--threshold", "1:2"},
       "nbldpc-de: give only one of --threshold, --limits and --channels\n"},
      {{code, "5", "--limits"}, "nbldpc-de: with --limits give only the code file\n"},
      {{code, "5", "--decoder", "ems:0"},
       "nbldpc-de: --decoder needs bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM, not \"ems:0\"\n"},
      {{code, "5", "--decoder", "minmax:5"}, "nbldpc-de: --decoder minmax:5: NM above q = 4\n"},
      {{code, "5", "--layered"},
       "nbldpc-de: --layered has no meaning in density evolution: the messages of an infinite "
       "tree-like graph are independent, so every schedule evolves as flooding does\n"},
      {{code, "--stability", "--threshold", "1:2"},
       "nbldpc-de: --stability takes a code file and PARAM, not --threshold, --limits or "
       "--channels\n"},
      {{code, "--stability"},
       "nbldpc-de: with --stability give the code file and one channel parameter\n"},
      {{code, "0.1", "--stability", "--channel", "B"}, "mapping levels must be (0,1)\n"},
  };
  for (const row& r : rows) {
    const process_result result = RunDe(r.arguments);
    // The checks do not stop the loop, so one run of the test reports every row that differs. The
    // message is printed with the status because the row has no name of its own.
    EXPECT_EQ(result.exit_status, 1) << r.message;
    // Comparing the whole output, not searching in it, also requires that no header or usage text
    // accompanies the message.
    EXPECT_EQ(result.out, r.message);
  }
}

// The stability condition at a parameter: the header and two lines, or one
// JSON object with the same numbers, the same on any number of threads.
TEST(de_program_test, the_stability_condition_as_text_and_as_json) {
  const std::string code = ExamplePath("designed_gf4_4pam.txt");
  const std::vector<std::string> args = {code, "5.5", "--stability", "--population", "9000"};
  const process_result text = RunDe(args);
  ASSERT_EQ(text.exit_status, 0) << text.out;
  EXPECT_NE(text.out.find("Population = 9000 Channel = G"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nBhattacharyya functional Delta = "), std::string::npos) << text.out;
  // This string spans the end of one line and the start of the next, so it fixes that the
  // stability line directly follows the one with Delta.
  EXPECT_NE(text.out.find(" initial messages)\nStability: lambda2 rho'(1) Delta = "),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("(stable below 1)\n"), std::string::npos) << text.out;
  const process_result json = RunDe(Concat(args, {"--json", "--threads", "1"}));
  ASSERT_EQ(json.exit_status, 0) << json.out;
  // Delta is estimated from a sample of initial messages, so this equality also requires that the
  // sample and the sum over it do not depend on how the work is split.
  EXPECT_EQ(RunDe(Concat(args, {"--json", "--threads", "3"})).out, json.out);
  for (const char* key : {"\"parameter\": 5.5",
                          "\"delta\": ", "\"standard_error\": ", "\"lambda2\": ", "\"rho_slope\": ",
                          "\"product\": ", "\"stable\": ", "\"population\": 9000", "\"seed\": 1"}) {
    EXPECT_NE(json.out.find(key), std::string::npos) << key << "\n" << json.out;
  }
  // The first newline must be the last character, so the object takes one line.
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << json.out;
  // --quiet leaves the two lines alone.
  const process_result quiet = RunDe(Concat(args, {"--quiet"}));
  // The expected text is cut from the full run, from the first of the two result lines to the end.
  // No estimated number has to be written here, and the quiet run must repeat the same digits.
  EXPECT_EQ(quiet.out, text.out.substr(text.out.find("Bhattacharyya functional")));
}

// Abbreviations that name one option, and values after '=', read as the
// whole option would.
TEST(de_program_test, unambiguous_abbreviations_and_values_after_equals) {
  const std::string code = ExamplePath("regular_3_6_gf4.txt");
  // This run, with each option spelled out, is the reference for the two below.
  const process_result whole =
      RunDe({code, "-2", "--population", "2000", "--iterations", "3", "--json"});
  ASSERT_EQ(whole.exit_status, 0) << whole.out;
  // --js takes no value, so the -2 after it stays the channel parameter. Each prefix must fit one
  // option only: --it is enough for --iterations, while --chan would be refused because --channel
  // and --channels both begin with it.
  EXPECT_EQ(RunDe({code, "--js", "-2", "--pop=2000", "--it", "3"}).out, whole.out);
  EXPECT_EQ(RunDe({code, "-2", "--population=2000", "--iterations=3", "--json"}).out, whole.out);
}

// 0 threads means the CPUs of the machine, as no --threads does.
TEST(de_program_test, zero_threads_are_the_machines_cpus) {
  const std::vector<std::string> args = {ExamplePath("regular_3_6_gf4.txt"),
                                         "9",
                                         "--population",
                                         "3000",
                                         "--iterations",
                                         "5",
                                         "--quiet"};
  const process_result none = RunDe(args);
  ASSERT_EQ(none.exit_status, 0) << none.out;
  // Output does not depend on the thread count, so equal bytes show that 0 is accepted as a count
  // and gives the ordinary result.
  EXPECT_EQ(RunDe(Concat(args, {"--threads", "0"})).out, none.out);
}

// The channels come from the one table, in its order, with what the sweep
// tool needs of each.
TEST(de_program_test, the_channels_as_json) {
  const process_result r = RunDe({"--channels", "--json"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // The first entry includes the opening of the array, which fixes the Gaussian channel as the
  // first element. Each entry ends at its list of limits and leaves the object open, so fields
  // after that list do not affect the test.
  for (const char* entry :
       {"{\"channels\": [{\"letter\": \"G\", \"name\": \"Gaussian channel\", \"parameter\": "
        "\"snr\", \"unit\": \"dB\", \"better\": \"higher\", \"default_tolerance\": 0.01, "
        "\"limits\": [\"shannon\", \"mapping\"]",
        "{\"letter\": \"B\", \"name\": \"binary symmetric channel\", \"parameter\": \"p\", "
        "\"unit\": \"\", \"better\": \"lower\", \"default_tolerance\": 0.0001, \"limits\": "
        "[\"shannon\", \"mapping\"]",
        "{\"letter\": \"I\", \"name\": \"binary image channel\", \"parameter\": \"ebn0\", "
        "\"unit\": \"dB\", \"better\": \"higher\", \"default_tolerance\": 0.01, \"limits\": "
        "[\"shannon\", \"binary_input\"]"}) {
    EXPECT_NE(r.out.find(entry), std::string::npos) << entry << "\n" << r.out;
  }
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

// The limits agree with what the headers of both programs print, to their
// six digits; a limit that does not apply (B's mapping limit for levels other
// than 0 and 1) is null.
TEST(de_program_test, the_limits_as_json_agree_with_the_headers) {
  const std::string code = ExamplePath("regular_3_6_gf4.txt");
  const process_result r = RunDe({code, "--limits", "--json"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // The prefix repeats the code file as it was given and fixes the order of the leading fields.
  // The G limit is 10 log10(3) with all its digits, since a bit rate of 1 needs an SNR of 3.
  EXPECT_EQ(r.out.rfind("{\"code_file\": \"" + code +
                            "\", \"q\": 4, \"symbol_rate\": 0.5, \"bit_rate\": 1, \"channels\": "
                            "{\"G\": {\"shannon\": 4.77121254719662",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\"mapping\": null}"), std::string::npos) << r.out;  // B: levels not 0, 1
  EXPECT_NE(r.out.find("\"I\": {\"shannon\": 0, \"binary_input\": 0.1870603"), std::string::npos)
      << r.out;
  // Only the header is of interest, so 0 iterations and 100 messages keep the run short.
  const process_result header = RunDe({code, "9", "--population", "100", "--iterations", "0"});
  EXPECT_NE(header.out.find("\nMinimum SNR for rate (dB) = 4.77121 "), std::string::npos);
  const process_result image =
      RunDe({code, "9", "--channel", "I", "--population", "100", "--iterations", "0"});
  // The header prints six significant digits without trailing zeros, so 0.1870603 from the JSON
  // appears as 0.18706.
  EXPECT_NE(image.out.find("\nMinimum Eb/N0 for rate (dB) = 0.18706 "), std::string::npos);
}

// A population of a few messages needs one worker, whatever the threads
// asked for.
TEST(de_program_test, many_threads_for_a_small_population) {
  const std::vector<std::string> args = {ExamplePath("regular_3_6_gf64.txt"),
                                         "20",
                                         "--population",
                                         "100",
                                         "--iterations",
                                         "2",
                                         "--quiet"};
  const process_result one = RunDe(Concat(args, {"--threads", "1"}));
  ASSERT_EQ(one.exit_status, 0) << one.out;
  // 1024 is the largest count the program accepts, as 1025 is refused among the bad inputs. With
  // 100 messages there are far more threads than work, and the result must still equal that of a
  // single thread.
  EXPECT_EQ(RunDe(Concat(args, {"--threads", "1024"})).out, one.out);
}

TEST(de_program_test, without_operands_the_usage_text) {
  // An empty argument list counts as bad input, so the status is 1 although the output is the
  // usage text. Only its first line is fixed, which lets the list of options change freely.
  const process_result r = RunDe({});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out.rfind("usage: nbldpc-de CODE PARAM [options]\n", 0), 0u);
}

}  // namespace

namespace {

// The header names the decoder after the Generator line; the same bytes on
// any number of threads.
TEST(de_program_test, the_decoder_is_named_and_independent_of_threads) {
  // The decoder is given without the optional third field, the correction. The header check below
  // expects a line break right after the offset, so a correction that was not given must not be
  // printed.
  const std::vector<std::string> args = {ExamplePath("regular_3_6_gf16.txt"),
                                         "2",
                                         "--channel",
                                         "I",
                                         "--population",
                                         "5000",
                                         "--iterations",
                                         "20",
                                         "--decoder",
                                         "ems:8:0.5"};
  const process_result one = RunDe(Concat(args, {"--threads", "1"}));
  ASSERT_EQ(one.exit_status, 0) << one.out;
  EXPECT_NE(one.out.find("Generator = xoshiro256**\nDecoder = ems, NM = 8, offset = 0.5\n"),
            std::string::npos)
      << one.out;
  // The one-thread output serves as the expected text, so the header and each rate printed must
  // agree to the byte on three threads.
  EXPECT_EQ(RunDe(Concat(args, {"--threads", "3"})).out, one.out);
}

}  // namespace
