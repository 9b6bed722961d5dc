// End-to-end tests of a real decoder's stop (-p) and of quiet runs (-q): runs
// of the shipped 96-symbol GF(64) graph that the rightbound rule ends with
// wrong decisions, the rule's header line, and quiet output against the full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

const char* const GRAPH = "regular_2_4_gf64_96.graph";

// A directory with the 96-symbol graph and its code file.
class stop_rule_test : public testing::Test {
 protected:
  void SetUp() override {
    dir.Write("code.txt", ExampleText("regular_2_4_gf64.txt"));
    dir.Write("code.graph", ExampleText(GRAPH));
    dir.Write("gf4.txt", REGULAR_3_6_GF4_CODE);
    dir.Write("bsc.txt", BSC_3_4_GF4_CODE);
  }

  // Repeatable runs of the graph on the binary-image channel, reported on
  // standard error.
  std::string RunGraph(const std::string& ebn0, const std::vector<std::string>& options) const {
    // The clock is fixed so that two runs compare byte for byte across a
    // change of the clock's second.
    const process_result result = dir.Run(
        Concat({"code.txt", ebn0, "-cI", "-acode.graph", "-d", "-g", "-s1", "-oerr"}, options),
        build::fixed_clock);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    return result.err;
  }

  run_directory dir;
};

// What a quiet run with -e says about one run: its last line and its
// decision errors.
struct run_ending {
  int iterations = -1;
  std::string ending;
  long long symbol_errors = -1;
  long long unsatisfied_checks = -1;
};

// Every "Iterations = K, Rightbound SER = X, ENDING" line with the Decisions
// line after it.
std::vector<run_ending> ReadEndings(const std::string& report) {
  std::vector<run_ending> endings;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Iterations = ", 0) == 0) {
      run_ending e;
      e.iterations = std::atoi(line.c_str() + 13);
      e.ending = line.substr(line.rfind(", ") + 2);
      endings.push_back(e);
    } else if (line.rfind("Decisions: ", 0) == 0 && !endings.empty()) {
      const size_t s = line.find("symbol errors = ");
      const size_t u = line.find("unsatisfied checks = ");
      endings.back().symbol_errors = std::atoll(line.c_str() + s + 16);
      endings.back().unsatisfied_checks = std::atoll(line.c_str() + u + 21);
    }
  }
  return endings;
}

// Run 3885 at 3.5 dB was found by a search of runs 1 to 40000 with -d -g -s1
// -i100 -q -e and no -p: it is the first whose rightbound messages all agree
// with the word sent (converged, at iteration 3) while a-posteriori decisions
// are wrong (1 symbol, 2 unsatisfied checks). A real decoder's stop never
// ends such a run before the limit.
TEST_F(stop_rule_test, a_run_converged_on_wrong_decisions_ends_satisfied_or_at_the_limit) {
  const std::vector<std::string> run = {"-f3885", "-r1", "-i100", "-q", "-e"};
  const std::vector<run_ending> rightbound = ReadEndings(RunGraph("3.5", run));
  ASSERT_EQ(rightbound.size(), 1u);
  EXPECT_EQ(rightbound[0].ending, "converged");
  EXPECT_LT(rightbound[0].iterations, 100);
  EXPECT_GT(rightbound[0].unsatisfied_checks, 0);

  const std::vector<run_ending> parity = ReadEndings(RunGraph("3.5", Concat(run, {"-p"})));
  ASSERT_EQ(parity.size(), 1u);
  if (parity[0].ending == "satisfied") {
    EXPECT_EQ(parity[0].unsatisfied_checks, 0);
  } else {
    EXPECT_EQ(parity[0].ending, "limit");
    EXPECT_EQ(parity[0].iterations, 100);
  }
}

// Over a thousand runs near the waterfall every run either satisfies every
// check or runs to the limit; some do each.
TEST_F(stop_rule_test, no_run_stops_with_unsatisfied_checks_before_the_limit) {
  const std::vector<run_ending> endings =
      ReadEndings(RunGraph("2", {"-r1000", "-i50", "-p", "-q", "-e"}));
  ASSERT_EQ(endings.size(), 1000u);
  int satisfied = 0;
  int limit = 0;
  for (const run_ending& e : endings) {
    if (e.ending == "satisfied") {
      ++satisfied;
      EXPECT_EQ(e.unsatisfied_checks, 0);
      EXPECT_LE(e.iterations, 50);
    } else {
      ++limit;
      EXPECT_EQ(e.ending, "limit");
      EXPECT_EQ(e.iterations, 50);
      EXPECT_GT(e.unsatisfied_checks, 0);
    }
  }
  EXPECT_GT(satisfied, 0);
  EXPECT_GT(limit, 0);
}

// The same run with and without the parity rule draws the same numbers: the
// progress lines of the shorter are the first lines of the longer.
TEST_F(stop_rule_test, the_parity_rule_leaves_the_draws_unchanged) {
  for (const char* first : {"-f1", "-f3885", "-f40"}) {
    SCOPED_TRACE(first);
    const std::vector<std::string> run = {first, "-r1", "-i60"};
    const std::string rightbound = RunGraph("2", run);
    const std::string parity = RunGraph("2", Concat(run, {"-p"}));
    const std::string marker = "Initial symbol error rate";
    const std::string a = rightbound.substr(rightbound.find(marker));
    const std::string b = parity.substr(parity.find(marker));
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    EXPECT_EQ(longer.compare(0, shorter.size(), shorter), 0) << a << "\n" << b;
  }
}

TEST_F(stop_rule_test, the_header_names_the_rule_after_the_generator_line) {
  const process_result result = dir.Run({"gf4.txt", "3", "-r0", "-d", "-g", "-p", "-oerr"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.err.find("Repeatable runs, first run = 1\nGenerator = xoshiro256**\n"
                            "Stop = parity checks\nSNR(dB) = 3"),
            std::string::npos)
      << result.err;
  const process_result plain = dir.Run({"gf4.txt", "3", "-r0", "-oerr"});
  EXPECT_EQ(plain.err.find("Stop ="), std::string::npos) << plain.err;
}

const std::string PROGRESS_MARKER = ": Rightbound SER = ";
const std::string RUN_START = "Starting bipartite graph...";

bool IsProgressLine(const std::string& line) {
  return line.find(PROGRESS_MARKER) != std::string::npos && line.rfind("Iterations = ", 0) != 0;
}

// The report without its progress lines and without quiet last lines.
std::string WithoutIterationLines(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  std::string kept;
  while (std::getline(lines, line)) {
    if (!IsProgressLine(line) && line.rfind("Iterations = ", 0) != 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

// Per run, the start of the quiet last line that the full report's last
// progress line calls for: "Iterations = K, Rightbound SER = X, ".
std::vector<std::string> ExpectedLastLines(const std::string& full) {
  std::vector<std::string> expected;
  std::istringstream lines(full);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(RUN_START, 0) == 0) {
      expected.emplace_back();
    } else if (IsProgressLine(line) && !expected.empty()) {
      const size_t at = line.find(PROGRESS_MARKER);
      const size_t rate_end = line.find(',', at);
      expected.back() =
          "Iterations = " + line.substr(0, at) + ", Rightbound SER = " +
          line.substr(at + PROGRESS_MARKER.size(), rate_end - at - PROGRESS_MARKER.size()) + ", ";
    }
  }
  return expected;
}

std::vector<std::string> QuietLastLines(const std::string& quiet) {
  std::vector<std::string> found;
  std::istringstream lines(quiet);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Iterations = ", 0) == 0) {
      found.push_back(line);
    }
  }
  return found;
}

// A quiet run writes what the full run writes, without the progress lines and
// with one last line per run that repeats the last iteration's number and rate
// and names how the run ended.
TEST_F(stop_rule_test, quiet_runs_keep_everything_but_the_progress_lines) {
  struct row {
    const char* code;
    std::vector<std::string> options;
    std::vector<std::string> endings;  // the rule's possible endings
  };
  const std::vector<std::string> rightbound = {"converged", "stalled", "limit"};
  const std::vector<std::string> parity = {"satisfied", "limit"};
  const row cases[] = {
      {"gf4.txt", {"6", "-b200", "-i60", "-r4", "-s21", "-d", "-e"}, rightbound},
      {"gf4.txt", {"6", "-b200", "-i30", "-r3", "-s21", "-d", "-p", "-e"}, parity},
      {"bsc.txt", {"0.04", "-cB", "-b300", "-i20", "-r3", "-s5", "-d", "-g", "-e"}, rightbound},
      {"code.txt", {"2", "-cI", "-acode.graph", "-i40", "-r5", "-s2", "-d", "-p"}, parity},
      {"code.txt", {"2", "-cI", "-acode.graph", "-i40", "-r3", "-s2", "-t3"}, rightbound},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.options[0] << " " << c.options.back());
    const std::vector<std::string> command = Concat({c.code}, c.options);
    const process_result full = dir.Run(Concat(command, {"-oerr"}), build::fixed_clock);
    const process_result quiet = dir.Run(Concat(command, {"-oerr", "-q"}), build::fixed_clock);
    ASSERT_EQ(full.exit_status, 0) << full.err;
    ASSERT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_EQ(WithoutIterationLines(quiet.err), WithoutIterationLines(full.err));
    const std::vector<std::string> expected = ExpectedLastLines(full.err);
    const std::vector<std::string> found = QuietLastLines(quiet.err);
    ASSERT_EQ(found.size(), expected.size()) << quiet.err;
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].rfind(expected[k], 0), 0u) << found[k] << "\n" << expected[k];
      const std::string ending = found[k].substr(found[k].rfind(", ") + 2);
      EXPECT_NE(std::find(c.endings.begin(), c.endings.end(), ending), c.endings.end()) << found[k];
    }
    EXPECT_EQ(quiet.err.find(", Thu Jan"), std::string::npos) << quiet.err;
  }
}

// Without iterations the rightbound messages are the channel messages: the
// last line counts the edges of the nodes decided wrong, and names the limit.
TEST_F(stop_rule_test, a_quiet_run_without_iterations_ends_at_the_limit) {
  const process_result result =
      dir.Run({"bsc.txt", "0", "-cB", "-b40", "-i0", "-r1", "-s3", "-q", "-oerr"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.err.find("Initial symbol error rate = "), std::string::npos);
  const std::vector<std::string> found = QuietLastLines(result.err);
  ASSERT_EQ(found.size(), 1u) << result.err;
  EXPECT_EQ(found[0].rfind("Iterations = 0, Rightbound SER = 0.", 0), 0u) << found[0];
  EXPECT_EQ(found[0].substr(found[0].size() - 7), ", limit");
}

// The two flags take nothing behind their letters.
TEST_F(stop_rule_test, flags_with_a_value_are_refused) {
  for (const char* option : {"-px", "-q1", "-pq"}) {
    const process_result result = dir.Run({"gf4.txt", "3", option, "-r0"});
    ExpectRefusedBeforeLog(dir, result, std::string("Invalid option#3: ") + option + "\n");
  }
}

}  // namespace
