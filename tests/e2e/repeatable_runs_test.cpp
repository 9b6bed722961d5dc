// End-to-end tests of repeatable runs (-d), the first run number (-f) and the
// 64-bit generator (-g): their header lines and refusals, runs that repeat
// under another clock, and single runs that repeat a run of a longer
// simulation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

const std::string RUN_START = "Starting bipartite graph...";
const std::string PROGRESS_MARKER = ": Rightbound SER = ";

// The output with the clock text of every progress line cut off after the
// rate, which is all that may differ between two repeatable simulations.
std::string WithoutClockText(const std::string& out) {
  std::string kept;
  size_t line_start = 0;
  while (line_start < out.size()) {
    size_t line_end = out.find('\n', line_start);
    line_end = line_end == std::string::npos ? out.size() : line_end + 1;
    const std::string line = out.substr(line_start, line_end - line_start);
    const size_t marker = line.find(PROGRESS_MARKER);
    const size_t clock = marker == std::string::npos ? marker : line.find(", ", marker);
    kept += clock == std::string::npos ? line : line.substr(0, clock) + "\n";
    line_start = line_end;
  }
  return kept;
}

// The clock text of the first progress line.
std::string FirstClockText(const std::string& out) {
  const size_t marker = out.find(PROGRESS_MARKER);
  const size_t clock = out.find(", ", marker);
  return out.substr(clock, out.find('\n', clock) - clock);
}

// The text of run `k` (from 1): from its "Starting bipartite graph..." to the
// next one or the end.
std::string RunSection(const std::string& out, int k) {
  size_t start = out.find(RUN_START);
  for (int i = 1; i < k && start != std::string::npos; ++i) {
    start = out.find(RUN_START, start + 1);
  }
  if (start == std::string::npos) {
    return "";
  }
  const size_t end = out.find(RUN_START, start + 1);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class repeatable_runs_test : public testing::Test {
 protected:
  void SetUp() override { dir.Write("code.txt", REGULAR_3_6_GF4_CODE); }

  run_directory dir;
};

TEST_F(repeatable_runs_test, header_names_repeatable_runs_then_the_generator) {
  const struct {
    std::vector<std::string> options;
    std::string lines;
  } cases[] = {
      {{"-d"}, "Repeatable runs, first run = 1\n"},
      {{"-d", "-f7"}, "Repeatable runs, first run = 7\n"},
      {{"-f2", "-d", "-f30"}, "Repeatable runs, first run = 30\n"},
      {{"-g"}, "Generator = xoshiro256**\n"},
      {{"-g", "-d"}, "Repeatable runs, first run = 1\nGenerator = xoshiro256**\n"},
      {{"-d", "-g", "-d", "-f2147483647"},
       "Repeatable runs, first run = 2147483647\nGenerator = xoshiro256**\n"},
      {{"-f9"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunCleanReport(dir, Concat({"code.txt", "0", "-b300", "-s77", "-r0"}, c.options)),
              Gf4GaussianHeader("5000", "300", "77", c.lines))
        << c.options[0];
  }
}

TEST_F(repeatable_runs_test, first_run_number_without_repeatable_runs_changes_nothing) {
  for (const std::string option : {"-s3", "-g"}) {
    const std::vector<std::string> plain = {"code.txt", "3", "-b100", "-i4", "-r2", option};
    EXPECT_EQ(RunCleanReport(dir, Concat(plain, {"-f5"}), build::fixed_clock),
              RunCleanReport(dir, plain, build::fixed_clock))
        << option;
  }
}

// The clock moves on by more than a second between the two simulations, so
// every graph construction without -d would reseed differently.
TEST_F(repeatable_runs_test, simulations_repeat_under_another_clock_apart_from_its_text) {
  const std::vector<std::vector<std::string>> option_sets = {
      {"-d"}, {"-d", "-g"}, {"-d", "-g", "-cB", "-f3"}};
  dir.Write("bsc.txt", ExampleText("bsc_3_4_gf4.txt"));
  auto simulate_all = [&]() {
    std::vector<std::string> outputs;
    for (const auto& options : option_sets) {
      const bool bsc = options.size() > 2;
      outputs.push_back(RunCleanReport(
          dir,
          Concat({bsc ? "bsc.txt" : "code.txt", bsc ? "0.07" : "2", "-b200", "-i4", "-r3", "-s42"},
                 options)));
    }
    return outputs;
  };
  const std::vector<std::string> before = simulate_all();
  usleep(1100000);
  const std::vector<std::string> after = simulate_all();
  for (size_t i = 0; i < option_sets.size(); ++i) {
    EXPECT_NE(FirstClockText(before[i]), FirstClockText(after[i])) << "the clock must differ";
    EXPECT_EQ(WithoutClockText(before[i]), WithoutClockText(after[i])) << option_sets[i].back();
  }
}

struct single_run_case {
  const char* name;
  const char* code_file;
  std::vector<std::string> arguments;  // after the code file name
};

void PrintTo(const single_run_case& c, std::ostream* os) {
  *os << c.name;
}

class single_run_test : public testing::TestWithParam<single_run_case> {};

// Run K of -sS -dR repeated alone by -sS -d -fK -r1, from its "Starting
// bipartite graph..." on; different runs differ.
TEST_P(single_run_test, run_k_alone_repeats_run_k_of_a_longer_simulation) {
  const single_run_case& c = GetParam();
  const run_directory dir;
  auto run = [&](const std::vector<std::string>& extra) {
    const process_result result =
        dir.Run(Concat(Concat(Concat({ExamplePath(c.code_file)}, c.arguments), extra), {"-oerr"}));
    ExpectCleanErrorReport(result);
    return WithoutClockText(result.err);
  };
  const std::string all_runs = run({"-r5"});
  ASSERT_NE(RunSection(all_runs, 5), "") << all_runs;
  EXPECT_NE(RunSection(all_runs, 1), RunSection(all_runs, 2));
  for (int k : {1, 2, 5}) {
    const std::string alone = run({"-r1", "-f" + std::to_string(k)});
    EXPECT_NE(alone.find("Repeatable runs, first run = " + std::to_string(k) + "\n"),
              std::string::npos);
    EXPECT_EQ(alone.substr(alone.find(RUN_START)), RunSection(all_runs, k)) << "run " << k;
  }
}

const single_run_case SINGLE_RUN_CASES[] = {
    {"classic_gaussian", "regular_3_6_gf4.txt", {"2", "-b150", "-i5", "-s9", "-d"}},
    {"xoshiro_gaussian", "regular_3_6_gf16.txt", {"4", "-b100", "-i5", "-s4294967295", "-d", "-g"}},
    {"xoshiro_bsc", "bsc_3_4_gf4.txt", {"0.08", "-cB", "-b200", "-i5", "-s0", "-g", "-d"}},
};

INSTANTIATE_TEST_SUITE_P(generators, single_run_test, testing::ValuesIn(SINGLE_RUN_CASES),
                         [](const testing::TestParamInfo<single_run_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace

// The initial symbol error rate of an uncoded binary code (no r lines, the
// mapping `m 2 0 1`) over 2 * 10^6 symbols is the share of flipped symbols.
double UncodedFlipShare(const std::string& p_text, const std::vector<std::string>& options) {
  const run_directory dir;
  dir.Write("uncoded.txt", UNCODED_BINARY_CODE);
  const process_result result = dir.Run(Concat(
      {"uncoded.txt", p_text, "-cB", "-b2000000", "-i1", "-r1", "-s5", "-d", "-oerr"}, options));
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string marker = "Initial symbol error rate = ";
  const size_t at = result.err.find(marker);
  EXPECT_NE(at, std::string::npos) << result.err;
  return at == std::string::npos ? -1.0 : std::stod(result.err.substr(at + marker.size()));
}

// At p = 1e-5 about 20 flips are expected, one standard error of the share
// being sqrt(p / N). The 64-bit generator stays within 4 standard errors; the
// classic one flips with probability 1/32768 instead.
TEST(research_generator_test, binary_symmetric_channel_flips_at_p_1e_5_in_a_whole_run) {
  constexpr double P = 1e-5;
  constexpr double SYMBOLS = 2e6;
  const double four_errors = 4 * std::sqrt(P / SYMBOLS);
  EXPECT_NEAR(UncodedFlipShare("0.00001", {"-g"}), P, four_errors);
  constexpr double CLASSIC_P = 1.0 / 32768;
  EXPECT_NEAR(UncodedFlipShare("0.00001", {}), CLASSIC_P, 4 * std::sqrt(CLASSIC_P / SYMBOLS));
}
