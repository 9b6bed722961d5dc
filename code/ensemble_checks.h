// Checks of a code ensemble that hold whatever the block length: the degree
// tables and field size a code file gives must describe codes that can be
// built and decoded, and they are refused right after reading.
#pragma once

// Field sizes for which the decoder has a transform: 2^m, m = 1 .. 12.
bool FieldDecodes(int q);

// Ends the process with one message when a degree table holds a degree below
// 1 or a weight that is negative or not finite, when there is no lambda entry
// or the lambda weights give no variable nodes per edge (SL = 0), or when the
// design rate is below 0 or undefined. The tables hold `lambda_count` and
// `rho_count` entries; a code without rho entries is valid (uncoded).
void CheckEnsemble(const int* lambda_degree, const double* lambda_weight, int lambda_count,
                   const int* rho_degree, const double* rho_weight, int rho_count);

// Ends the process with one message when the field of size q does not decode.
void CheckFieldDecodes(int q);
