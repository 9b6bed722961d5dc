// The single exit path for fatal faults: one message on `report`, then the
// normal process exit with status 1, so the report stream is still torn down.
#pragma once

#include <string_view>

// Ends the process with status 1 through exit(), running static teardown.
[[noreturn]] void ExitWithFailure();

// Writes `message` to `report` unchanged, then ends as ExitWithFailure().
[[noreturn]] void Fail(std::string_view message);
