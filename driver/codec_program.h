// nbldpc-codec: encoding of information symbols into codewords and decoding
// of received soft values, file to file, through the nbldpc library.
#pragma once

// Runs the program on its command line; returns the exit status (0, or 1
// after one message on standard error). Nothing is written to the output
// files unless the whole command succeeds.
int RunCodec(int argc, char** argv);
