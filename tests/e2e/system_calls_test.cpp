// The system calls of whole runs, watched with strace: the report passes on
// whole lines (at most one write() per line and destination), and nothing of
// a run or of a progress line touches the file system, so more runs cost no
// more file-system calls. Skipped where strace is missing or may not trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

const char* const STRACE = "/usr/bin/strace";

// The calls strace saw, one per line of its output file.
struct traced_run {
  process_result result;
  std::vector<std::string> calls;
};

// Runs nbldpc under strace, following its threads, with TZ unset: the C
// library then looks at /etc/localtime again at every localtime() call.
traced_run RunTraced(const run_directory& dir, const std::string& calls,
                     const std::vector<std::string>& arguments) {
  const std::vector<std::string> command =
      Concat({"-u", "TZ", STRACE, "-f", "-qq", "-o", "trace.txt", "-e", "trace=" + calls,
              BinaryPath(build::plain)},
             arguments);
  traced_run run;
  run.result = RunProcess("/usr/bin/env", command, dir.path());
  std::istringstream lines(dir.Read("trace.txt"));
  for (std::string line; std::getline(lines, line);) {
    run.calls.push_back(line);
  }
  return run;
}

// The traced calls that begin with `prefix` after the process id and the
// blanks that strace puts before the call.
long Count(const traced_run& run, const std::string& prefix) {
  return std::count_if(run.calls.begin(), run.calls.end(), [&prefix](const std::string& line) {
    const std::size_t call = line.find_first_not_of("0123456789 ");
    return call != std::string::npos && line.compare(call, prefix.size(), prefix) == 0;
  });
}

// The descriptor that the open of log.txt returned, as text.
std::string LogDescriptor(const traced_run& run) {
  for (const std::string& line : run.calls) {
    if (line.find("openat(") != std::string::npos &&
        line.find("\"log.txt\"") != std::string::npos) {
      const std::size_t equals = line.rfind("= ");
      if (equals != std::string::npos) {
        return line.substr(equals + 2,
                           line.find_first_not_of("0123456789", equals + 2) - (equals + 2));
      }
    }
  }
  return "";
}

long Lines(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

class system_calls_test : public testing::Test {
 protected:
  void SetUp() override {
    if (access(STRACE, X_OK) != 0) {
      GTEST_SKIP() << "strace is not installed";
    }
    const run_directory probe;
    if (RunProcess(STRACE, {"-qq", "-o", "/dev/null", "/bin/true"}, probe.path()).exit_status !=
        0) {
      GTEST_SKIP() << "strace may not trace here";
    }
    dir.Write("code.txt", ExampleText("regular_2_4_gf64.txt"));
    dir.Write("code.graph", ExampleText("regular_2_4_gf64_96.graph"));
  }

  std::vector<std::string> Runs(int runs, const std::string& threads,
                                const std::string& log) const {
    return {"code.txt",     "1.5", "-cI",
            "-acode.graph", "-e",  "-d",
            "-i30",         "-s3", "-r" + std::to_string(runs),
            threads,        log};
  }

  run_directory dir;
};

// In turn and several runs at a time: standard error, or standard output and
// the log, each take at most one write() per line.
TEST_F(system_calls_test, each_destination_takes_at_most_one_write_per_line) {
  for (const char* threads : {"-t1", "-t4"}) {
    SCOPED_TRACE(threads);
    const traced_run to_stderr = RunTraced(dir, "write", Runs(12, threads, "-oerr"));
    ASSERT_EQ(to_stderr.result.exit_status, 0) << to_stderr.result.err;
    const long err_lines = Lines(to_stderr.result.err);
    EXPECT_GT(err_lines, 12 * 4);
    EXPECT_GE(Count(to_stderr, "write(2,"), 1);
    EXPECT_LE(Count(to_stderr, "write(2,"), err_lines);
    EXPECT_EQ(Count(to_stderr, "write(1,"), 0);

    const traced_run to_log = RunTraced(dir, "write,openat", Runs(12, threads, "-olog.txt"));
    ASSERT_EQ(to_log.result.exit_status, 0) << to_log.result.err;
    const long out_lines = Lines(to_log.result.out);
    EXPECT_EQ(dir.Read("log.txt"), to_log.result.out);
    EXPECT_LE(Count(to_log, "write(1,"), out_lines);
    const std::string log_fd = LogDescriptor(to_log);
    ASSERT_FALSE(log_fd.empty()) << dir.Read("trace.txt");
    EXPECT_GE(Count(to_log, "write(" + log_fd + ","), 1);
    EXPECT_LE(Count(to_log, "write(" + log_fd + ","), out_lines);
  }
}

// Ten more runs make no more calls that name a file, open, stat or read
// one: the cache size is read once per process and the time text needs no
// look at the zone file.
TEST_F(system_calls_test, more_runs_touch_the_file_system_no_more) {
  const std::string calls = "%file,read,pread64,fstat,lseek";
  for (const char* threads : {"-t1", "-t3"}) {
    SCOPED_TRACE(threads);
    const traced_run few = RunTraced(dir, calls, Runs(2, threads, "-oerr"));
    const traced_run many = RunTraced(dir, calls, Runs(12, threads, "-oerr"));
    ASSERT_EQ(few.result.exit_status, 0) << few.result.err;
    ASSERT_EQ(many.result.exit_status, 0) << many.result.err;
    EXPECT_GT(Lines(many.result.err), Lines(few.result.err) + 10 * 4);
    EXPECT_EQ(many.calls.size(), few.calls.size()) << dir.Read("trace.txt");
  }
}

}  // namespace
