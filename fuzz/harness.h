// Shared set-up of the fuzz targets: the report stream goes nowhere, and a
// fault unwinds back to the target instead of ending the process.
#pragma once

#include <functional>

// Once per process: report text is discarded, standard output goes to
// /dev/null, the clock is fixed and the fatal door throws.
void PrepareHarness();

// Runs `body`; a fault inside it (a message and ExitWithFailure) returns
// here. Returns false when the body ended through a fault.
bool RunUntilFault(const std::function<void()>& body);
