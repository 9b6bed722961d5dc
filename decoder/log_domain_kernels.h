// The vector kernels of the log-domain variable node, built for AVX-512 in
// their own file and chosen at run time; each gives the bytes of the plain
// code it stands for.
#pragma once

// Whether the processor runs the AVX-512 kernels.
bool LogKernelsAvx512Available();

// Subtracts `smallest` from the q entries of m and cuts the result to its nm
// smallest entries, ties by symbol, into out_value and out_symbol, given a
// bound that at least nm entries are within and that holds no NaN; `ties`
// and `first` take how many entries are 0 and the first of them (0 if none).
// The candidates within the bound go through candidate_value and
// candidate_symbol (q entries each).
void SubtractAndCutAvx512(double* m, int q, double smallest, double bound, int nm,
                          double* out_value, int* out_symbol, int& ties, int& first,
                          double* candidate_value, int* candidate_symbol);

// outgoing[j] = ((channel + in_0) + ... + in_(j-1)) + in_(j+1) + ... and app
// the sum over every incoming message (degree >= 1), each addition in this
// order, over q entries.
void VariableSumsAvx512(int q, int degree, const double* channel, const double* const* incoming,
                        double* const* outgoing, double* app);

// The minima of the nm groups of entries x = g mod nm (nm a multiple of 8,
// 2 nm <= q) into minima; false when an entry is NaN or infinite.
bool GroupMinimaAvx512(const double* m, int q, int nm, double* minima);

// Subtracts the smallest of the q entries from each and counts the entries
// then 0 and the first of them; false, with m untouched, when an entry is NaN
// or infinite.
bool SubtractSmallestAvx512(double* m, int q, int& ties, int& first);
