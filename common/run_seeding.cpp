// Per-run seeding of the process-wide generator.
#include "common/run_seeding.h"

#include "common/clock.h"
#include "common/random.h"

namespace {

constexpr std::uint64_t GRAPH_CONSTRUCTION_BIT = 1ull << 63;

bool repeatable_runs = false;
std::uint32_t run_seed = 0;
std::uint64_t current_run_base = 0;

}  // namespace

std::uint64_t RunSeedBase(std::uint32_t seed, std::uint32_t run_number) {
  return (static_cast<std::uint64_t>(seed) << 32) | run_number;
}

void UseRepeatableRuns(std::uint32_t seed) {
  repeatable_runs = true;
  run_seed = seed;
}

void UseClockReseeding() {
  repeatable_runs = false;
}

void StartRun(std::uint32_t run_number) {
  if (!repeatable_runs) {
    return;
  }
  current_run_base = RunSeedBase(run_seed, run_number);
  SeedGeneratorFromMix(splitmix64(current_run_base));
}

void ReseedForGraphConstruction() {
  if (repeatable_runs) {
    SeedGeneratorFromMix(splitmix64(current_run_base ^ GRAPH_CONSTRUCTION_BIT));
    return;
  }
  SeedGeneratorWithValue(static_cast<std::uint64_t>(CalendarTime()));
}
