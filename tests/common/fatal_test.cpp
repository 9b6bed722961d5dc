// Tests of the fatal door: the message and exit status 1 by default, and a
// handler that unwinds back to its caller instead.
#include "common/fatal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/report.h"

namespace {

struct unwound {};

[[noreturn]] void Unwind() {
  throw unwound{};
}

TEST(fatal_test, fail_writes_the_message_and_exits_with_status_1) {
  EXPECT_EXIT(Fail("Some::Operation: it failed\n"), testing::ExitedWithCode(1),
              "^Some::Operation: it failed\n$");
  EXPECT_EXIT(ExitWithFailure(), testing::ExitedWithCode(1), "^$");
}

TEST(fatal_test, an_installed_handler_unwinds_instead_of_exiting) {
  SetFatalHandler(Unwind);
  testing::internal::CaptureStderr();
  EXPECT_THROW(Fail("Some::Operation: it failed\n"), unwound);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Some::Operation: it failed\n");
  EXPECT_THROW(ExitWithFailure(), unwound);
  SetFatalHandler(nullptr);
  EXPECT_EXIT(ExitWithFailure(), testing::ExitedWithCode(1), "^$");
}

// A handler that returns against its contract still ends the process.
TEST(fatal_test, a_handler_that_returns_still_exits) {
  EXPECT_EXIT(
      {
        SetFatalHandler([] {});
        ExitWithFailure();
      },
      testing::ExitedWithCode(1), "^$");
}

// Faults raised inside the report stream's own sink reach the handler
// through a stream with exceptions enabled, not as a bad stream state.
TEST(fatal_test, a_fault_inside_the_report_sink_reaches_the_handler) {
  Reportbuf buffer;  // file mode without a log file: every character fails
  std::ostream stream(&buffer);
  stream.exceptions(std::ios::badbit);
  SetFatalHandler(Unwind);
  testing::internal::CaptureStdout();
  EXPECT_THROW(stream << "x", unwound);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reportbuf::overflow:  file not opened\n");
  SetFatalHandler(nullptr);
}

}  // namespace
