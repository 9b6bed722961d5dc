// nbldpc-de: the threshold of a code ensemble at infinite block length by
// density evolution, at one channel parameter or by bisection.
#pragma once

// The whole program: returns its exit status, or ends the process with
// status 1 after one message for bad input.
int RunNbldpcDe(int argc, char** argv);
