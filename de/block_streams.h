// The random streams of density evolution: every block of samples of every
// phase draws from a xoshiro256** stream of its own, so the numbers a sample
// sees do not depend on which thread computes it or when.
#pragma once

#include <cstdint>

#include "common/random.h"

// Samples per block; block b holds the samples [b * BLOCK_SAMPLES, (b + 1) *
// BLOCK_SAMPLES).
inline constexpr int BLOCK_SAMPLES = 4096;

// What a stream is drawn for: the initial messages, or the check-node (a) or
// variable-node (b) half of an iteration.
enum class evolution_phase : std::uint64_t { initial = 0, check = 1, variable = 2 };

// The value z = splitmix64(seed * 2^32 + iteration) ^ phase * 2^56 ^ block,
// distinct for every (iteration, phase, block) of one seed.
std::uint64_t BlockStreamValue(std::uint32_t seed, std::uint32_t iteration, evolution_phase phase,
                               std::uint64_t block);

// The stream of that block, seeded as the 64-bit generator is seeded from a
// mix: with splitmix64(z).
xoshiro256ss_generator BlockStream(std::uint32_t seed, std::uint32_t iteration,
                                   evolution_phase phase, std::uint64_t block);
