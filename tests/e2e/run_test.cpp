// End-to-end tests of whole simulations. Golden runs use the fixed-clock
// build of nbldpc, so the seed, every graph reseed and every progress line
// repeat exactly and the whole output is compared byte for byte with the
// checked-in expected files. Physics runs check that decoding behaves as the
// channel's capacity limits say it should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

struct golden_case {
  const char* name;  // expected output in golden/<name>.out
  const char* code_file;
  std::vector<std::string> arguments;  // after the code file name
  const char* example_file = nullptr;  // an example graph or constellation file copied beside it
};

const golden_case GOLDEN_CASES[] = {
    {"tiny_gf4_gaussian", "regular_3_6_gf4.txt", {"2", "-b10", "-i2", "-r1", "-s1"}},
    {"bsc_gf4_converges", "bsc_3_4_gf4.txt", {"0.02", "-cB", "-b400", "-i30", "-r1", "-s5"}},
    {"gf16_gaussian", "regular_3_6_gf16.txt", {"9", "-b200", "-i6", "-r1", "-s2"}},
    {"gf64_gaussian", "regular_3_6_gf64.txt", {"14", "-b100", "-i3", "-r1", "-s3"}},
    {"irregular_two_runs", "irregular_gf4.txt", {"5.5", "-b300", "-i12", "-r2", "-s4"}},
    {"stalls_at_low_snr", "regular_3_6_gf4.txt", {"-2", "-b60", "-i400", "-r1", "-s6"}},
    {"double_edge_warning", "double_edge.txt", {"3", "-b1", "-i3", "-r1", "-s7"}},
    {"gf64_5000_converges", "regular_3_6_gf64.txt", {"25", "-b5000", "-i30", "-r1", "-s21"}},
    {"repeatable_classic", "irregular_gf4.txt", {"4", "-b200", "-i8", "-r2", "-s8", "-d", "-f3"}},
    {"repeatable_xoshiro_bsc",
     "bsc_3_4_gf4.txt",
     {"0.06", "-cB", "-b300", "-i10", "-r2", "-s9", "-d", "-g"}},
    {"xoshiro_gaussian", "regular_3_6_gf16.txt", {"18", "-b150", "-i6", "-r2", "-s10", "-g"}},
    {"binary_3_6_gaussian", "regular_3_6_gf2.txt", {"2", "-b60", "-i10", "-r1", "-s8"}},
    {"decisions_gf16", "regular_3_6_gf16.txt", {"11", "-b200", "-i8", "-r2", "-s2", "-d", "-e"}},
    {"decisions_without_iterations",
     "irregular_gf4.txt",
     {"3", "-b100", "-i0", "-r1", "-s3", "-e"}},
    {"specific_code_gf64",
     "regular_2_4_gf64.txt",
     {"26", "-aregular_2_4_gf64_96.graph", "-e", "-i10", "-r2", "-s3"},
     "regular_2_4_gf64_96.graph"},
    {"specific_code_repeatable_bsc",
     "bsc_3_4_gf4.txt",
     {"0.04", "-cB", "-absc_3_4_gf4_40.graph", "-e", "-i10", "-r3", "-s4", "-d", "-g", "-f5"},
     "bsc_3_4_gf4_40.graph"},
    {"binary_image_gf4", "regular_3_6_gf4.txt", {"2.5", "-cI", "-b200", "-i20", "-r2", "-s12"}},
    {"binary_image_gf64",
     "regular_3_6_gf64.txt",
     {"2", "-cI", "-b100", "-i20", "-r2", "-s13", "-d", "-g"}},
    // A real decoder's stop (-p) and quiet runs (-q) at q = 4 and 64 on each
    // channel: runs that end satisfied, converged, stalled and at the limit,
    // one satisfied by its initial decisions and one without iterations.
    {"parity_gf4_gaussian",
     "regular_3_6_gf4.txt",
     {"6", "-b200", "-i30", "-r3", "-s21", "-d", "-p", "-e"}},
    {"quiet_gf4_gaussian",
     "regular_3_6_gf4.txt",
     {"6", "-b200", "-i60", "-r4", "-s21", "-d", "-q"}},
    {"parity_quiet_gf64_gaussian",
     "regular_3_6_gf64.txt",
     {"25", "-b100", "-i20", "-r3", "-s3", "-d", "-p", "-q", "-e"}},
    {"parity_specific_code_gf64",
     "regular_2_4_gf64.txt",
     {"26", "-aregular_2_4_gf64_96.graph", "-p", "-e", "-i10", "-r2", "-s3"},
     "regular_2_4_gf64_96.graph"},
    {"parity_bsc_gf4",
     "bsc_3_4_gf4.txt",
     {"0.04", "-cB", "-b300", "-i20", "-r3", "-s5", "-d", "-p", "-e"}},
    {"quiet_bsc_gf4",
     "bsc_3_4_gf4.txt",
     {"0.04", "-cB", "-b300", "-i20", "-r3", "-s5", "-d", "-q", "-e"}},
    {"parity_bsc_gf64",
     "bsc_6_7_gf64.txt",
     {"0.01", "-cB", "-b70", "-i4", "-r2", "-s5", "-p", "-e"}},
    {"quiet_bsc_gf64", "bsc_6_7_gf64.txt", {"0.01", "-cB", "-b70", "-i8", "-r2", "-s5", "-q"}},
    {"parity_image_gf4",
     "regular_3_6_gf4.txt",
     {"2.5", "-cI", "-b200", "-i20", "-r3", "-s12", "-d", "-p", "-e"}},
    {"parity_quiet_image_gf4",
     "regular_3_6_gf4.txt",
     {"9", "-cI", "-b100", "-i20", "-r3", "-s12", "-d", "-p", "-q", "-e"}},
    {"parity_image_gf64",
     "regular_3_6_gf64.txt",
     {"2", "-cI", "-b100", "-i20", "-r3", "-s13", "-d", "-g", "-p", "-e"}},
    {"quiet_image_gf64",
     "regular_3_6_gf64.txt",
     {"1.5", "-cI", "-b100", "-i60", "-r3", "-s13", "-d", "-g", "-q", "-e"}},
    // The larger fields: GF(256) on both channels, and GF(4096) on a graph of
    // 30 symbols for a few iterations.
    {"gf256_gaussian", "regular_3_6_gf256.txt", {"36", "-b200", "-i8", "-r1", "-s3"}},
    {"binary_image_gf256",
     "regular_3_6_gf256.txt",
     {"3", "-cI", "-b200", "-i10", "-r2", "-s12", "-d", "-e"}},
    {"binary_image_gf4096",
     "regular_3_6_gf4096.txt",
     {"5", "-cI", "-b30", "-i3", "-r1", "-s5", "-e"}},
    {"parity_quiet_without_iterations",
     "irregular_gf4.txt",
     {"3", "-b100", "-i0", "-r1", "-s3", "-e", "-p", "-q"}},
    // The other decoders and the layered schedule: extended min-sum and
    // min-max at q = 16 and 64 on each channel, with a correction, and bp
    // layered; one graph large enough to share its sweeps among threads.
    {"ems_gf16_image",
     "regular_3_6_gf16.txt",
     {"2.5", "-cI", "-b200", "-i20", "-r2", "-s12", "-d", "-mems:8:0.5", "-e"}},
    {"minmax_gf16_gaussian",
     "regular_3_6_gf16.txt",
     {"18", "-b150", "-i10", "-r2", "-s10", "-mminmax"}},
    {"ems_gf64_specific_code",
     "regular_2_4_gf64.txt",
     {"2.5", "-cI", "-aregular_2_4_gf64_96.graph", "-e", "-i20", "-r2", "-s3", "-d",
      "-mems:16:0.5"},
     "regular_2_4_gf64_96.graph"},
    {"minmax_gf64_image",
     "regular_3_6_gf64.txt",
     {"2", "-cI", "-b100", "-i20", "-r2", "-s13", "-d", "-g", "-p", "-e", "-mminmax:32"}},
    {"ems_gf64_gaussian_correction",
     "regular_3_6_gf64.txt",
     {"25", "-b100", "-i10", "-r2", "-s3", "-mems:64:0:0.25"}},
    {"layered_bp_gf64_image",
     "regular_3_6_gf64.txt",
     {"2", "-cI", "-b100", "-i20", "-r2", "-s13", "-d", "-l", "-e"}},
    {"layered_bp_gf16_gaussian",
     "regular_3_6_gf16.txt",
     {"18", "-b150", "-i10", "-r2", "-s10", "-l", "-p"}},
    {"layered_ems_bsc_gf4",
     "bsc_3_4_gf4.txt",
     {"0.02", "-cB", "-b300", "-i20", "-r2", "-s5", "-d", "-l", "-mems:4:0.3:0.1", "-e"}},
    {"ems_gf4_shared_sweeps",
     "regular_3_6_gf4.txt",
     {"7", "-b3000", "-i12", "-r1", "-s21", "-mems:4:0.5", "-q", "-e"}},
    // The constellation, erasure and hard binary-image channels.
    {"constellation_16qam_gf16",
     "regular_3_6_gf16.txt",
     {"4.5", "-cQ", "-kqam16_gray.constellation", "-b200", "-i20", "-r2", "-s14", "-e"},
     "qam16_gray.constellation"},
    {"constellation_64qam_gf64",
     "regular_3_6_gf64.txt",
     {"8", "-cQ", "-kqam64_gray.constellation", "-b100", "-i20", "-r2", "-s15", "-d", "-g", "-e"},
     "qam64_gray.constellation"},
    {"erasure_gf16",
     "regular_3_6_gf16.txt",
     {"0.36", "-cE", "-b300", "-i30", "-r2", "-s16", "-d", "-e"}},
    // Two points per symbol: each GF(16) symbol as two QPSK points.
    {"constellation_qpsk_gf16",
     "regular_3_6_gf16.txt",
     {"2.5", "-cQ", "-kqpsk_gray.constellation", "-b200", "-i20", "-r2", "-s18", "-d", "-e"},
     "qpsk_gray.constellation"},
    // Two points per symbol at q = 256: each GF(256) symbol as two 16-QAM
    // points.
    {"constellation_16qam_gf256",
     "regular_3_6_gf256.txt",
     {"7", "-cQ", "-kqam16_gray.constellation", "-b100", "-i10", "-r2", "-s19", "-d", "-e"},
     "qam16_gray.constellation"},
    {"hard_image_gf4",
     "regular_3_6_gf4.txt",
     {"0.05", "-cH", "-b300", "-i30", "-r2", "-s17", "-d", "-e"}},
    // Short codes whose repeatable runs are decoded several at a time, one
    // per thread: the shipped 96-symbol graph and small random graphs, with
    // more runs than threads and a run count no thread count divides.
    {"frames_specific_code_gf64",
     "regular_2_4_gf64.txt",
     {"1.5", "-cI", "-aregular_2_4_gf64_96.graph", "-e", "-d", "-i25", "-r31", "-s5"},
     "regular_2_4_gf64_96.graph"},
    {"frames_random_graph_gf16",
     "regular_3_6_gf16.txt",
     {"3", "-b60", "-i15", "-r23", "-s6", "-d", "-e", "-f7"}},
    // A graph of 9000 edges: two threads share each run's sweeps, and -t7
    // and -t15 decode three and five runs at a time.
    {"frames_shared_sweeps_gf4",
     "regular_3_6_gf4.txt",
     {"7", "-b3000", "-i12", "-r5", "-s22", "-d", "-q", "-e"}},
    {"frames_quiet_parity_minmax",
     "regular_3_6_gf16.txt",
     {"2", "-cI", "-b48", "-i20", "-r17", "-s7", "-d", "-g", "-p", "-q", "-e", "-mminmax"}},
};

// The text of a golden case's code file: a test's own, or the example's.
std::string CodeFileText(const std::string& name) {
  if (name == "double_edge.txt") {
    return DOUBLE_EDGE_CODE;
  }
  if (name == "bsc_6_7_gf64.txt") {
    return BSC_6_7_GF64_CODE;
  }
  if (name == "regular_3_6_gf4096.txt") {
    return REGULAR_3_6_GF4096_CODE;
  }
  return ExampleText(name);
}

// Every golden run again with each of these thread counts, and with the
// portable kernels forced: the bytes must not change.
// With repeatable runs on small graphs, -t2, -t7 and -t15 decode that many
// runs at a time.
const char* const THREAD_OPTIONS[] = {"-t1", "-t2", "-t7", "-t15", "-t0"};

void PrintTo(const golden_case& c, std::ostream* os) {
  *os << c.name;
}

class golden_run_test : public testing::TestWithParam<golden_case> {};

// Runs one golden case with the given build and extra options and compares
// everything it wrote with the expected file.
void ExpectGoldenOutput(const golden_case& c, build binary, const std::vector<std::string>& extra,
                        bool update) {
  SCOPED_TRACE(testing::Message() << BuildName(binary) << (extra.empty() ? "" : " " + extra[0]));
  const run_directory dir;
  dir.Write(c.code_file, CodeFileText(c.code_file));
  if (c.example_file != nullptr) {
    dir.Write(c.example_file, ExampleText(c.example_file));
  }
  const process_result result = dir.Run(Concat(Concat({c.code_file}, c.arguments), extra), binary);
  const std::string golden_path = GoldenPath(c.name);
  if (update) {
    WriteFileText(golden_path, result.out);
  }
  ExpectReport(dir, result, 0, ReadFileText(golden_path));
}

TEST_P(golden_run_test, whole_output_matches_the_expected_file) {
  ExpectGoldenOutput(GetParam(), build::fixed_clock, {},
                     std::getenv("NBLDPC_UPDATE_GOLDEN") != nullptr);
}

TEST_P(golden_run_test, every_thread_count_gives_the_same_bytes) {
  for (const char* option : THREAD_OPTIONS) {
    ExpectGoldenOutput(GetParam(), build::fixed_clock, {option}, false);
  }
}

TEST_P(golden_run_test, portable_kernels_give_the_same_bytes) {
  for (const char* option : {"-t1", "-t2"}) {
    ExpectGoldenOutput(GetParam(), build::portable_fixed_clock, {option}, false);
  }
}

INSTANTIATE_TEST_SUITE_P(scenarios, golden_run_test, testing::ValuesIn(GOLDEN_CASES),
                         [](const testing::TestParamInfo<golden_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The progress lines of a run: "k: Rightbound SER = r, <time>".
struct progress {
  int iterations = 0;
  double last_rate = -1.0;
};

progress ReadProgress(const std::string& out) {
  progress p;
  const std::string marker = ": Rightbound SER = ";
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    const size_t line_start = out.rfind('\n', at) + 1;
    p.iterations = std::atoi(out.c_str() + line_start);
    p.last_rate = std::atof(out.c_str() + at + marker.size());
  }
  return p;
}

process_result RunExample(const char* code_file, const std::vector<std::string>& options) {
  const run_directory dir;
  return dir.Run(Concat(Concat({ExamplePath(code_file)}, options), {"-oerr"}));
}

TEST(physics_test, gaussian_gf4_converges_well_above_the_minimum_snr) {
  process_result result =
      RunExample("regular_3_6_gf4.txt", {"7.5", "-b10000", "-i150", "-r1", "-s11"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("Minimum SNR for rate (dB) = 4.77121"), std::string::npos);
  const progress p = ReadProgress(result.err);
  EXPECT_EQ(p.last_rate, 0.0) << result.err;
  EXPECT_LE(p.iterations, 60);
}

TEST(physics_test, gaussian_gf4_fails_below_the_minimum_snr) {
  process_result result =
      RunExample("regular_3_6_gf4.txt", {"4.0", "-b10000", "-i150", "-r1", "-s12"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const progress p = ReadProgress(result.err);
  EXPECT_GT(p.last_rate, 0.01) << result.err;
}

// The binary baseline: its limit is 0 dB, its belief-propagation threshold
// near 1.1 dB.
TEST(physics_test, gaussian_binary_converges_well_above_the_minimum_snr) {
  process_result result =
      RunExample("regular_3_6_gf2.txt", {"3", "-b10000", "-i150", "-r1", "-s14"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("Minimum SNR for rate (dB) = 0 (absolute value) = 1"),
            std::string::npos);
  const progress p = ReadProgress(result.err);
  EXPECT_EQ(p.last_rate, 0.0) << result.err;
  EXPECT_LE(p.iterations, 30);
}

TEST(physics_test, gaussian_binary_fails_below_the_minimum_snr) {
  process_result result =
      RunExample("regular_3_6_gf2.txt", {"-0.5", "-b10000", "-i150", "-r1", "-s15"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_GT(ReadProgress(result.err).last_rate, 0.01) << result.err;
}

TEST(physics_test, bsc_gf4_converges_well_below_the_crossover_limit) {
  process_result result =
      RunExample("bsc_3_4_gf4.txt", {"0.03", "-cB", "-b3000", "-i150", "-r1", "-s13"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("Max channel_p for Bit rate: 0.110028"), std::string::npos);
  EXPECT_EQ(ReadProgress(result.err).last_rate, 0.0) << result.err;
}

}  // namespace

namespace {

// Every decoder and schedule decodes every channel well above its limit.
TEST(physics_test, every_decoder_converges_at_a_high_snr_on_every_channel) {
  const struct {
    const char* code_file;
    std::vector<std::string> channel;
  } channels[] = {
      {"regular_3_6_gf4.txt", {"9"}},
      {"bsc_3_4_gf4.txt", {"0.01", "-cB"}},
      {"regular_3_6_gf16.txt", {"3", "-cI"}},
      {"regular_3_6_gf16.txt", {"0.2", "-cE"}},
      {"regular_3_6_gf16.txt", {"0.02", "-cH"}},
      {"regular_3_6_gf16.txt", {"8", "-cQ", "-k" + ExamplePath("qam16_gray.constellation")}},
  };
  const std::vector<std::vector<std::string>> decoders = {
      {"-l"}, {"-mems"}, {"-mems:2:1"}, {"-mminmax"}, {"-mems", "-l"}, {"-mminmax", "-l"}};
  for (const auto& c : channels) {
    for (const auto& decoder : decoders) {
      SCOPED_TRACE(testing::Message() << c.code_file << " " << decoder[0]);
      const process_result result = RunExample(
          c.code_file, Concat(Concat(c.channel, {"-b1000", "-i40", "-r1", "-s5", "-d"}), decoder));
      ASSERT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(ReadProgress(result.err).last_rate, 0.0) << result.err;
    }
  }
}

}  // namespace
