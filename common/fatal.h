// The single exit path for fatal faults: one message on `report`, then the
// normal process exit with status 1, so the report stream is still torn down.
#pragma once

#include <string_view>

// Called by ExitWithFailure in place of exit(1). A handler must not return:
// a test harness installs one that unwinds (throws or jumps) back to itself.
using fatal_handler = void (*)();

// Installs `handler` for every later fault; nullptr restores exit(1).
void SetFatalHandler(fatal_handler handler);

// Ends the process with status 1 through exit(), running static teardown, or
// hands over to the installed handler.
[[noreturn]] void ExitWithFailure();

// Writes `message` to `report` unchanged, then ends as ExitWithFailure().
[[noreturn]] void Fail(std::string_view message);
