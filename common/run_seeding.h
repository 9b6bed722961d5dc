// When the generator is reseeded in the course of a simulation: from the
// clock at every graph construction, or, for repeatable runs, from the seed
// and the run number, so that any run can be repeated on its own.
#pragma once

#include <cstdint>
#include <ctime>

// The value z = seed * 2^32 + run_number from which repeatable run
// `run_number` takes its seeds: splitmix64(z) at the run's start and
// splitmix64(z ^ 2^63) at its graph construction.
std::uint64_t RunSeedBase(std::uint32_t seed, std::uint32_t run_number);

// The reseeding rule of one simulation; the driver owns it and hands it to
// every graph construction.
class run_seeding {
 public:
  // Runs are not reseeded at their start; graph constructions reseed from
  // the clock.
  run_seeding() = default;
  // Every run is seeded from `seed` and its run number.
  static run_seeding Repeatable(std::uint32_t seed);

  bool repeatable() const { return repeatable_; }

  // Starts run `run_number`: with repeatable runs the generator is reseeded
  // from splitmix64(z); otherwise nothing happens.
  void StartRun(std::uint32_t run_number);

  // Reseeds the generator where a graph construction starts its matching:
  // from the clock's seconds, or, with repeatable runs, from
  // splitmix64(z ^ 2^63) of the current run.
  void ReseedForGraphConstruction();

  // True when the last clock reseed used the same clock value as the one
  // before it, so that both runs share their matching and noise samples.
  bool ReseedRepeatedClockValue() const { return repeated_clock_value_; }

 private:
  bool repeatable_ = false;
  std::uint32_t seed_ = 0;
  std::uint64_t current_run_base_ = 0;
  bool has_clock_reseed_ = false;
  std::time_t last_clock_value_ = 0;
  bool repeated_clock_value_ = false;
};
