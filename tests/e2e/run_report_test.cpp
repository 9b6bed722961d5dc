// End-to-end tests of what a run adds to the report beyond its rates: the
// warning after a graph that reseeded from the previous run's clock second,
// the output of a graph without edges, and a log cut off by the file-size
// limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

const std::string WARNING =
    "Warning: this run's graph reseeded from the same clock second as the previous run's; use "
    "-d for independent runs\n";

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class run_report_test : public testing::Test {
 protected:
  // The fixed-clock nbldpc on the shipped (3,6) GF(4) code.
  process_result RunFixedClock(const std::vector<std::string>& options) {
    dir.Write("code.txt", ExampleText("regular_3_6_gf4.txt"));
    return dir.Run(Concat({"code.txt", "3"}, options), build::fixed_clock);
  }
  std::string Log() { return dir.Read(DEFAULT_LOG); }

  run_directory dir;
};

// Under a fixed clock every run reseeds from the same second: each run after
// the first is warned about, right after its graph's "Done".
TEST_F(run_report_test, runs_sharing_a_clock_second_are_warned_about_after_their_graph) {
  const process_result result = RunFixedClock({"-b60", "-i2", "-r3", "-s1"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(CountOf(result.out, WARNING), 2u) << result.out;
  EXPECT_EQ(CountOf(result.out, "Done\n" + WARNING), 2u) << result.out;
  const size_t first_run = result.out.find("Done\n");
  EXPECT_EQ(result.out.find(WARNING), result.out.find("Done\n", first_run + 1) + 5)
      << "not after the first run";
  EXPECT_EQ(Log(), result.out);

  const process_result to_stderr = RunFixedClock({"-b60", "-i2", "-r2", "-s1", "-oerr"});
  EXPECT_EQ(to_stderr.out, "");
  EXPECT_EQ(CountOf(to_stderr.err, WARNING), 1u) << to_stderr.err;
}

TEST_F(run_report_test, no_warning_for_a_single_run_or_repeatable_runs) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-b60", "-i2", "-r1", "-s1"},
        std::vector<std::string>{"-b60", "-i2", "-r3", "-s1", "-d"}}) {
    const process_result result = RunFixedClock(options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out.find("Warning"), std::string::npos) << result.out;
  }
}

// One symbol of a (3,6) code makes no check node, so no edge: the run writes
// its initial rate and decodes no iteration.
TEST_F(run_report_test, a_graph_without_edges_writes_its_initial_rate_only) {
  const process_result result = RunFixedClock({"-b1", "-r1", "-s1", "-d"});
  EXPECT_EQ(result.exit_status, 0);
  const std::string rule(76, '-');
  const size_t header_end = result.out.rfind(rule + "\n");
  ASSERT_NE(header_end, std::string::npos);
  EXPECT_EQ(result.out.substr(header_end + rule.size() + 1),
            "Starting bipartite graph...Done\nInitial symbol error rate = 0\n");
}

// A log write beyond the file-size limit fails with EFBIG instead of killing
// the process by SIGXFSZ: the failed write is reported and the status is 1.
TEST_F(run_report_test, a_log_cut_off_by_the_file_size_limit_is_a_failed_write) {
  dir.Write("code.txt", ExampleText("regular_3_6_gf4.txt"));
  // dash counts the limit in blocks of 512 bytes; the header alone is longer.
  const process_result result =
      RunProcess("/bin/sh",
                 {"-c", "ulimit -f 1 && exec \"$0\" code.txt 3 -b100 -i20 -r5 -s1",
                  BinaryPath(build::fixed_clock)},
                 dir.path(), "sh");
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Reportbuf::overflow: error writing the log file\n");
  EXPECT_LE(Log().size(), 512u);
}

}  // namespace
