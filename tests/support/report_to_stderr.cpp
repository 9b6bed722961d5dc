// Test support: sends the report stream to standard error in every test
// process, so report text can be captured and death tests can match it.
#include <gtest/gtest.h>

#include "common/report.h"

namespace {

class ReportToStandardError : public ::testing::Environment {
 public:
  void SetUp() override { report_buffer.to_stderr = 1; }
};

[[maybe_unused]] ::testing::Environment* const report_environment =
    ::testing::AddGlobalTestEnvironment(new ReportToStandardError);

}  // namespace
