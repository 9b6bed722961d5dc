// Test support: sends the report stream to standard error in every test
// process, so report text can be captured and death tests can match it.
#include <gtest/gtest.h>

#include "common/report.h"

namespace {

class report_to_standard_error : public ::testing::Environment {
 public:
  void SetUp() override { report_buffer.to_stderr = 1; }
};

[[maybe_unused]] ::testing::Environment* const REPORT_ENVIRONMENT =
    ::testing::AddGlobalTestEnvironment(new report_to_standard_error);

}  // namespace
