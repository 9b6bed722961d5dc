// Per-run seeding of the process-wide generator.
#include "common/run_seeding.h"

#include "common/clock.h"
#include "common/random.h"

namespace {

// Run numbers fill only the low 32 bits of the base, so flipping bit 63 gives a construction value
// that no run start under the same seed uses.
constexpr std::uint64_t GRAPH_CONSTRUCTION_BIT = 1ull << 63;

}  // namespace

std::uint64_t RunSeedBase(std::uint32_t seed, std::uint32_t run_number) {
  // Widening before the shift keeps the seed bits: seed 1, run 2 gives 2^32 + 2 = 4294967298.
  return (static_cast<std::uint64_t>(seed) << 32) | run_number;
}

run_seeding run_seeding::Repeatable(std::uint32_t seed) {
  run_seeding seeding;
  seeding.repeatable_ = true;
  seeding.seed_ = seed;
  return seeding;
}

void run_seeding::StartRun(std::uint32_t run_number) {
  if (!repeatable_) {
    return;
  }
  current_run_base_ = RunSeedBase(seed_, run_number);
  SeedGeneratorFromMix(splitmix64(current_run_base_));
}

void run_seeding::ReseedForGraphConstruction() {
  if (repeatable_) {
    SeedGeneratorFromMix(splitmix64(current_run_base_ ^ GRAPH_CONSTRUCTION_BIT));
    return;
  }
  const std::time_t now = CalendarTime();
  // Must read the previous reseed's fields before they are overwritten below; the first reseed has
  // nothing to compare with and yields false.
  repeated_clock_value_ = has_clock_reseed_ && now == last_clock_value_;
  has_clock_reseed_ = true;
  last_clock_value_ = now;
  SeedGeneratorWithValue(static_cast<std::uint64_t>(now));
}
