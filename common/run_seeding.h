// When the generator is reseeded in the course of a simulation: from the
// clock at every graph construction, or, for repeatable runs, from the seed
// and the run number, so that any run can be repeated on its own.
#pragma once

#include <cstdint>

// The value z = seed * 2^32 + run_number from which repeatable run
// `run_number` takes its seeds: splitmix64(z) at the run's start and
// splitmix64(z ^ 2^63) at its graph construction.
std::uint64_t RunSeedBase(std::uint32_t seed, std::uint32_t run_number);

// From now on every run is seeded from `seed` and its run number.
void UseRepeatableRuns(std::uint32_t seed);

// Back to the default: runs are not reseeded at their start, and graph
// constructions reseed from the clock.
void UseClockReseeding();

// Starts run `run_number`: with repeatable runs the generator is reseeded
// from splitmix64(z); otherwise nothing happens.
void StartRun(std::uint32_t run_number);

// Reseeds the generator in the middle of a graph construction: from the
// clock's seconds, or, with repeatable runs, from splitmix64(z ^ 2^63) of
// the current run.
void ReseedForGraphConstruction();
