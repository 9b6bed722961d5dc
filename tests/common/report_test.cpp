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

// These are the stream defaults: exponents below -4 or from 6 upwards switch to scientific form,
// so 1e-4 and 123456 stay plain while 1e-5 and 1e6 do not. Trailing zeros are dropped.
TEST(report_test, reals_use_six_significant_digits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},    {1.0, "1"},     {13.0 / 23.0, "0.565217"}, {1e-4, "0.0001"},
               {1e-5, "1e-05"}, {1e6, "1e+06"}, {123456.0, "123456"},      {-1.0 / 0.0, "-inf"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    report << c.value;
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
  // No log file is set here, so the test also shows that this mode does not need one.
  buffer.to_stderr = 1;
  std::ostream stream(&buffer);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  stream << "abc " << 42;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc 42");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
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
