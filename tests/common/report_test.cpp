// Tests of the report stream: destinations, default number formats and the
// handling of failed writes.
#include "common/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/fatal.h"

namespace {

// Checks what Reportbuf sends to standard error, standard output and the log file. With to_stderr
// set, text goes to standard error alone; otherwise each character goes to standard output and to
// log_file, and a missing or failing log ends the process. Most tests put a Reportbuf of their own
// under a std::ostream, while the number formats are checked on the shared report stream. This
// helper opens the log a second time, so it sees just what the writer has already flushed.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TempPath(const char* name) {
  return testing::TempDir() + "report_test_" + name;
}

}  // namespace

TEST(report_test, reals_use_six_significant_digits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},    {1.0, "1"},     {13.0 / 23.0, "0.565217"}, {1e-4, "0.0001"},
               {1e-5, "1e-05"}, {1e6, "1e+06"}, {123456.0, "123456"},      {-1.0 / 0.0, "-inf"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    report << c.value;
    report_buffer.Flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
  }
}

TEST(report_test, file_mode_copies_every_character_to_console_and_log) {
  const std::string path = TempPath("copy.txt");
  Reportbuf buffer;
  buffer.log_file = std::fopen(path.c_str(), "w");
  ASSERT_NE(buffer.log_file, nullptr);
  std::ostream stream(&buffer);
  testing::internal::CaptureStdout();
  stream << "Seed = " << 77u << " rate " << 0.5 << '\n';
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Seed = 77 rate 0.5\n");
  EXPECT_EQ(ReadFile(path), "Seed = 77 rate 0.5\n") << "the log is flushed at the line end";
}

TEST(report_test, standard_error_mode_writes_nothing_to_standard_output) {
  Reportbuf buffer;
  buffer.to_stderr = 1;
  std::ostream stream(&buffer);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  stream << "abc " << 42;
  buffer.Flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc 42");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Standard error and standard output take whole lines: a partial line waits
// for its line end, a flush or the exit; text of several lines passes on at
// once up to its last line end.
TEST(report_test, console_destinations_take_whole_lines) {
  for (const int to_stderr : {1, 0}) {
    SCOPED_TRACE(to_stderr != 0 ? "standard error" : "standard output");
    Reportbuf buffer;
    buffer.to_stderr = to_stderr;
    buffer.to_stdout = 1;
    std::ostream stream(&buffer);
    const auto captured = [&] {
      std::fflush(stdout);
      return to_stderr != 0 ? testing::internal::GetCapturedStderr()
                            : testing::internal::GetCapturedStdout();
    };
    const auto capture = [&] {
      if (to_stderr != 0) {
        testing::internal::CaptureStderr();
      } else {
        testing::internal::CaptureStdout();
      }
    };
    capture();
    stream << "Starting bipartite graph..." << 'x';
    EXPECT_EQ(captured(), "");
    capture();
    stream << "Done\n1: a\n2: b" << 7;
    EXPECT_EQ(captured(), "Starting bipartite graph...xDone\n1: a\n");
    capture();
    stream << '\n';
    EXPECT_EQ(captured(), "2: b7\n");
    capture();
    stream << "tail";
    buffer.Flush();
    EXPECT_EQ(captured(), "tail");
  }
}

// A fault's note on standard error comes after the report's partial line,
// as it would if the report wrote every character at once.
TEST(report_test, a_fault_passes_on_the_partial_line_before_its_message) {
  EXPECT_EXIT(
      {
        report_buffer.to_stderr = 1;
        report << "Starting bipartite graph...";
        FailOnStandardError("the message\n");
      },
      testing::ExitedWithCode(1), "^Starting bipartite graph...the message\n$");
}

// A thread's report can be captured while other threads write on.
TEST(report_test, a_captured_report_gathers_the_threads_text) {
  std::string gathered;
  report_capture capture(&gathered);
  std::thread thread([&capture] {
    const captured_report redirect(capture);
    report << "Initial symbol error rate = " << 0.5 << "\n" << 3 << ':';
  });
  thread.join();
  EXPECT_EQ(gathered, "Initial symbol error rate = 0.5\n3:");
  testing::internal::CaptureStderr();
  report << "main\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "main\n");
}

TEST(report_test, output_without_a_log_file_ends_the_process) {
  // The pattern is empty because this fault's message goes to standard output, while EXPECT_EXIT
  // matches standard error; the exit status decides.
  EXPECT_EXIT(
      {
        Reportbuf buffer;
        std::ostream stream(&buffer);
        stream << "x";
      },
      testing::ExitedWithCode(1), "");
}

TEST(report_test, a_failed_log_write_ends_the_process_with_a_message) {
  EXPECT_EXIT(
      {
        static Reportbuf buffer;
        buffer.log_file = std::fopen("/dev/full", "w");
        std::ostream stream(&buffer);
        stream << "x\n";
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "^Reportbuf::overflow: error writing the log file\n$");
}

// One write per line rather than per character: a killed process loses at
// most its last partial line, and a fault flushes even that.
TEST(report_test, the_log_is_flushed_at_every_line_end_and_at_a_fault) {
  // The path is built before the child process starts, so the parent can read the same file
  // afterwards.
  const std::string path = TempPath("line_flush.txt");
  EXPECT_EXIT(
      {
        static Reportbuf buffer;
        buffer.log_file = std::fopen(path.c_str(), "w");
        std::ostream stream(&buffer);
        stream << "first line\nsecond";
        if (ReadFile(path) != "first line\n") {
          // Separate exit codes tell which line end was not flushed, or whether a partial line
          // reached the file too early.
          std::_Exit(2);
        }
        stream << " line\nthird";
        if (ReadFile(path) != "first line\nsecond line\n") {
          std::_Exit(3);
        }
        // The exit after a fault writes what the line end has not.
        SetFatalHandler(nullptr);
        ExitWithFailure();
      },
      testing::ExitedWithCode(1), "");
  // "third" has no newline, so the flush at the exit is what put it in the file.
  EXPECT_EQ(ReadFile(path), "first line\nsecond line\nthird");
}

TEST(report_test, calendar_time_can_be_fixed_for_tests) {
  // The text is in local time, so the zone must be set, and read by tzset, before the conversion;
  // otherwise the expected hour would depend on the machine.
  setenv("TZ", "UTC", 1);
  tzset();
  FixCalendarTime(1767225600);
  EXPECT_EQ(CalendarTime(), 1767225600);
  EXPECT_STREQ(CalendarTimeText(CalendarTime()), "Thu Jan  1 00:00:00 2026\n");
}

// The progress lines' time text is ctime()'s, byte for byte, in a zone with
// daylight-saving time: just before, at and after both changes of 2026 in
// Berlin, and at times ctime() writes with one-digit days and wide years.
TEST(report_test, calendar_time_text_is_that_of_ctime_across_daylight_saving_changes) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const std::time_t times[] = {
      1774745999,  // 2026-03-29 01:59:59 UTC+1, the last second of winter time
      1774746000,  // 03:00:00 UTC+2
      1774746001,
      1792889999,  // 2026-10-25 02:59:59 UTC+2
      1792890000,  // 02:00:00 UTC+1, the hour repeated
      1792893600,   0,           1767225600, 946684800,
      253402300799,  // 9999-12-31
      253402300800,  // a five-digit year
      -1,           -2208988800,
  };
  // The zone must be there for the test to mean anything.
  EXPECT_STREQ(CalendarTimeText(1774746000), "Sun Mar 29 03:00:00 2026\n");
  EXPECT_STREQ(CalendarTimeText(1792890000), "Sun Oct 25 02:00:00 2026\n");
  for (const std::time_t t : times) {
    const char* expected = std::ctime(&t);
    ASSERT_NE(expected, nullptr) << t;
    const std::string expected_text = expected;  // ctime's buffer is reused below
    EXPECT_EQ(CalendarTimeText(t), expected_text) << t;
  }
  // The zone is read once per process: a change of TZ after the first text
  // is the caller's to announce with tzset(), as for localtime_r().
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t t = 1774746000;
  EXPECT_STREQ(CalendarTimeText(t), "Sun Mar 29 01:00:00 2026\n");
}

// The text of each thread lives in its own buffer.
TEST(report_test, calendar_time_text_of_two_threads_do_not_mix) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::string other;
  std::thread thread([&other] {
    const char* text = CalendarTimeText(0);
    CalendarTimeText(1767225600);
    other = text;
  });
  const char* mine = CalendarTimeText(946684800);
  thread.join();
  EXPECT_STREQ(mine, "Sat Jan  1 00:00:00 2000\n");
  EXPECT_EQ(other, "Thu Jan  1 00:00:00 2026\n");
}
