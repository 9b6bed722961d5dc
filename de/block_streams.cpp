// Per-block random streams of density evolution.
#include "de/block_streams.h"

std::uint64_t BlockStreamValue(std::uint32_t seed, std::uint32_t iteration, evolution_phase phase,
                               std::uint64_t block) {
  const std::uint64_t run = (static_cast<std::uint64_t>(seed) << 32) | iteration;
  // The phase sits from bit 56 up, clear of any block number below 2^56: phase check with block 3
  // flips bits 56, 1 and 0 of the mixed run value.
  return splitmix64(run) ^ (static_cast<std::uint64_t>(phase) << 56) ^ block;
}

xoshiro256ss_generator BlockStream(std::uint32_t seed, std::uint32_t iteration,
                                   evolution_phase phase, std::uint64_t block) {
  xoshiro256ss_generator stream;
  stream.Seed(splitmix64(BlockStreamValue(seed, iteration, phase, block)));
  return stream;
}
