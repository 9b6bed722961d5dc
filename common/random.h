// The process-wide random generator: a 32-bit linear congruential state that
// yields 15-bit draws. Everything random in the system comes from here.
#pragma once

#include <cstdint>

// Largest value a draw can take; a draw r gives the real r / 32768.0 in [0, 1).
inline constexpr int RANDOM_DRAW_MAX = 32767;

// Sets the generator state to `seed`.
void SeedGenerator(std::uint32_t seed);

// Advances the state (state * 214013 + 2531011 mod 2^32) and returns bits 16
// to 30 of the new state, an integer in [0, 32767].
int NextDraw();

// A random integer in [0, n) for n >= 1 from exactly one draw:
// floor(r / 32768.0 * n).
int uniform_int(int n);
