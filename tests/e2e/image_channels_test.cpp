// End-to-end tests of the constellation (-cQ with -k), erasure (-cE) and
// hard binary-image (-cH) channels: their header lines, runs that converge
// above the code's threshold and stall below it, and their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

constexpr int TIME_LIMIT_SECONDS = 120;

// The report of a run of an example code file beside the 16-QAM file.
process_result RunExampleCode(const std::string& code_file,
                              const std::vector<std::string>& options) {
  const run_directory dir;
  dir.Write("code.txt", ExampleText(code_file));
  dir.Write("qam16.txt", ExampleText("qam16_gray.constellation"));
  run_options run;
  run.timeout_seconds = TIME_LIMIT_SECONDS;
  std::vector<std::string> arguments = Concat({"code.txt"}, options);
  arguments.push_back("-oerr");
  const process_result result = dir.Run(arguments, build::plain, run);
  EXPECT_FALSE(result.timed_out);
  return result;
}

// The same with the GF(16) (3,6) example.
process_result RunGf16(const std::vector<std::string>& options) {
  return RunExampleCode("regular_3_6_gf16.txt", options);
}

int CountOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

std::string HeaderChannelLines(const std::string& report) {
  const std::size_t from = report.find('\n', report.find("Seed = ")) + 1;
  const std::size_t to = report.find("\n----", from);
  return report.substr(from, to - from);
}

TEST(image_channels_test, each_channel_writes_its_header_lines) {
  struct row {
    std::vector<std::string> options;
    std::string lines;
  };
  const row cases[] = {
      {{"0.3", "-cE", "-r0"},
       "Erasure probability = 0.3\n"
       "Capacity (bits per bit) = 0.7 Max erasure probability for Bit rate: 0.5"},
      {{"0.05", "-cH", "-r0"},
       "channel_p = 0.05\n"
       "Capacity (bits per bit) = 0.713603 Max channel_p for Bit rate: 0.110028"},
      {{"5", "-cQ", "-kqam16.txt", "-r0"},
       "Constellation = qam16.txt, 16 points, 1 per symbol, average energy 10 (normalised to 1)\n"
       "Eb/N0(dB) = 5 Eb/N0 = 3.16228 Noise Sigma = 0.281171\n"
       "Capacity at Eb/N0 (bits per point) = 2.68625\n"
       "Minimum Eb/N0 for rate (dB) = 2.10803 (absolute value) = 1.62481"},
  };
  for (const row& c : cases) {
    const process_result result = RunGf16(c.options);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(HeaderChannelLines(result.err), c.lines);
    EXPECT_NE(result.err.find(" Channel = " + c.options[1].substr(2, 1) + "\n"), std::string::npos);
  }
}

// Each channel's parameter on the good side of the code's threshold decodes
// both runs; on the other side (still within capacity for the erasure
// channel, whose threshold is near 0.399 at q = 16 and 0.352 at q = 256, so
// 0.38 decodes at q = 16 only) both stall.
TEST(image_channels_test, runs_converge_above_the_threshold_and_stall_below) {
  struct row {
    const char* code_file;
    std::vector<std::string> good;
    std::vector<std::string> bad;
  };
  const row cases[] = {
      {"regular_3_6_gf16.txt", {"0.36", "-cE"}, {"0.43", "-cE"}},
      {"regular_3_6_gf16.txt", {"0.04", "-cH"}, {"0.12", "-cH"}},
      {"regular_3_6_gf16.txt", {"4", "-cQ", "-kqam16.txt"}, {"2", "-cQ", "-kqam16.txt"}},
      {"regular_3_6_gf256.txt", {"0.33", "-cE"}, {"0.38", "-cE"}},
      {"regular_3_6_gf256.txt", {"0.04", "-cH"}, {"0.12", "-cH"}},
  };
  const std::vector<std::string> runs = {"-b5000", "-r2", "-s3", "-d", "-i200", "-q", "-t2"};
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code_file << " " << c.good[1]);
    const process_result good = RunExampleCode(c.code_file, Concat(c.good, runs));
    ASSERT_EQ(good.exit_status, 0) << good.err;
    EXPECT_EQ(CountOf(good.err, ", converged\n"), 2) << good.err;
    const process_result bad = RunExampleCode(c.code_file, Concat(c.bad, runs));
    ASSERT_EQ(bad.exit_status, 0) << bad.err;
    EXPECT_EQ(CountOf(bad.err, ", stalled\n"), 2) << bad.err;
  }
}

TEST(image_channels_test, bad_channel_input_gets_one_message_and_status_1) {
  struct row {
    std::vector<std::string> options;
    std::string message;
  };
  const row cases[] = {
      {{"5", "-cQ"}, "Constellation channel: no constellation file was given\n"},
      {{"5", "-kqam16.txt"}, "The constellation file of -k is sent by -cQ only\n"},
      {{"5", "-cX", "-kqam16.txt"}, "Invalid channel selection\n"},
      {{"5", "-cQ", "-k"}, ""},
      {{"5", "-cQ", "-kmissing.txt"}, "Constellation file missing.txt: "},
      {{"1.5", "-cE"}, "Erasure channel: erasure probability 1.5 is outside [0, 1]\n"},
      {{"-0.1", "-cH"},
       "Hard binary image channel: crossover probability -0.1 is outside [0, 1]\n"},
  };
  for (const row& c : cases) {
    const process_result result = RunGf16(c.options);
    EXPECT_EQ(result.exit_status, 1) << c.options[1];
    if (c.message.empty()) {
      EXPECT_EQ(result.out, "Invalid option#4: -k\n");
    } else {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
  }
}

}  // namespace
