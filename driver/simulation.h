// The whole simulation from the command line to the exit status.
#pragma once

#include "decoder/decoder.h"

// Runs nbldpc with the given command line. Returns 0 after the last run and
// -1 after the usage text; faults end the process with status 1. The decoder
// uses the chosen build of its kernels (the portable one for tests).
int RunNbldpc(int argc, char** argv, kernel_set kernels = kernel_set::fastest);
