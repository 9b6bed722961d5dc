// Probability messages over the q symbols of GF(q), held as spans of q doubles
// (entry k belongs to the symbol of value k), and their rules: normalisation
// and the Walsh-Hadamard transform over the additive group of GF(2^m).
#pragma once

#include <span>

namespace message {

// Divides the entries by their sum, taken in index order from 0.0; a sum that
// is not above 0 (zero, negative or not a number) gives the uniform
// distribution 1.0 / size instead. An empty span is left unchanged.
void Normalize(std::span<double> m);

// In-place unscaled Walsh-Hadamard transform of the 2^m entries of m, with
// m = GFq::log_2_q (applying it twice multiplies by q). Stage s = 0 .. m-1
// applies the butterfly (u, v) -> (u + v, u - v) to the entries whose indices
// differ only in bit 2^s. Ends the process in a field of odd prime size, which
// has no such transform; q = 2 is the single butterfly. An empty span is left
// unchanged.
// The decoder runs its own vectorised form (message/transform_kernel.h); this
// one stays as the plain statement of the transform, which the tests check
// that form against.
void DFT2(std::span<double> m);

}  // namespace message
