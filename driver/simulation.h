// The whole simulation from the command line to the exit status.
#pragma once

// Runs nbldpc with the given command line. Returns 0 after the last run and
// -1 after the usage text; faults end the process with status 1.
int RunNbldpc(int argc, char** argv);
