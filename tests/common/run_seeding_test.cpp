// Tests of the per-run seeding: the run's base value, the reseeds at the start
// of a repeatable run and at its graph construction, and the clock reseed.
#include "common/run_seeding.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/clock.h"
#include "common/random.h"
#include "tests/support/generator_selection.h"

namespace {

// Seed 42, run 1, computed independently: z = 42 * 2^32 + 1,
// splitmix64(z) = 0x699733006057f63c, splitmix64(z ^ 2^63) = 0x38474cdeb928c940.
constexpr std::uint32_t SEED = 42;
constexpr std::uint64_t RUN_1_START_MIX = 0x699733006057f63cull;
constexpr std::uint64_t RUN_1_GRAPH_MIX = 0x38474cdeb928c940ull;

// The fixture adds no setup, so each test seeds the generator and fixes the clock for itself.
class run_seeding_test : public testing::Test {};

// Works on a generator of its own, so calling it inside an assertion does not advance the
// process-wide stream under test.
int FirstClassicDraw(std::uint32_t state) {
  classic_generator generator;
  generator.Seed(state);
  return generator.Next();
}

std::uint64_t FirstXoshiroOutput(std::uint64_t v) {
  xoshiro256ss_generator generator;
  generator.Seed(v);
  return generator.Next();
}

TEST_F(run_seeding_test, base_value_puts_the_seed_above_the_run_number) {
  // 42 is 0x2A. Seed and run number each fill 32 bits of their own, so different pairs never share
  // a base value; the next line shows that the largest values do not spill over.
  EXPECT_EQ(RunSeedBase(42, 1), 0x0000002A00000001ull);
  EXPECT_EQ(RunSeedBase(0xFFFFFFFBu, 0xFFFFFFFFu), 0xFFFFFFFBFFFFFFFFull);
  EXPECT_EQ(splitmix64(RunSeedBase(SEED, 1)), RUN_1_START_MIX);
  EXPECT_EQ(splitmix64(RunSeedBase(SEED, 1) ^ (1ull << 63)), RUN_1_GRAPH_MIX);
}

TEST_F(run_seeding_test, classic_repeatable_run_takes_the_high_32_bits_of_each_mix) {
  run_seeding seeding = run_seeding::Repeatable(SEED);
  // An unrelated seed first, so the check fails if StartRun leaves the generator as it was.
  SeedGenerator(999);
  seeding.StartRun(1);
  EXPECT_EQ(NextDraw(), FirstClassicDraw(0x69973300u));
  // With the clock at 5, a reseed from the clock would give FirstClassicDraw(5) instead of the
  // value from the graph mix.
  FixCalendarTime(5);
  seeding.ReseedForGraphConstruction();
  EXPECT_EQ(NextDraw(), FirstClassicDraw(0x38474cdeu)) << "not the clock";
}

TEST_F(run_seeding_test, xoshiro_repeatable_run_is_seeded_with_the_whole_mix) {
  const generator_selection selection(generator_kind::xoshiro256ss);
  run_seeding seeding = run_seeding::Repeatable(SEED);
  seeding.StartRun(1);
  EXPECT_EQ(NextDraw(), static_cast<int>(FirstXoshiroOutput(RUN_1_START_MIX) >> 49));
  seeding.ReseedForGraphConstruction();
  EXPECT_EQ(NextDraw(), static_cast<int>(FirstXoshiroOutput(RUN_1_GRAPH_MIX) >> 49));
}

TEST_F(run_seeding_test, every_run_number_and_seed_gives_its_own_stream) {
  auto first_draws = [](std::uint32_t seed, std::uint32_t run) {
    // Each call builds a new object, so equal results for 7 and 3 depend on seed and run number
    // alone, not on earlier runs.
    run_seeding seeding = run_seeding::Repeatable(seed);
    seeding.StartRun(run);
    // Two 15-bit draws are packed together, so different streams are much less likely to look
    // equal than with a single draw.
    return std::uint64_t{static_cast<std::uint32_t>(NextDraw())} << 32 |
           static_cast<std::uint32_t>(NextDraw());
  };
  const std::uint64_t reference = first_draws(7, 3);
  EXPECT_EQ(first_draws(7, 3), reference);
  EXPECT_NE(first_draws(7, 4), reference);
  EXPECT_NE(first_draws(8, 3), reference);
}

TEST_F(run_seeding_test, without_repeatable_runs_only_the_clock_reseeds) {
  // The value needs more than 32 bits, so the two generators can be told apart: the classic one
  // ends up with 5, xoshiro256** with all of it.
  FixCalendarTime(static_cast<std::time_t>(0x100000005ll));
  SeedGenerator(11);
  run_seeding seeding;
  seeding.StartRun(1);
  EXPECT_EQ(NextDraw(), FirstClassicDraw(11)) << "a run start leaves the generator alone";
  seeding.ReseedForGraphConstruction();
  EXPECT_EQ(NextDraw(), FirstClassicDraw(5)) << "the classic state keeps the low 32 bits";

  // The same seeding object is used on, which shows that a reseed goes to the generator selected
  // at that moment, not to the one in force when the object was made.
  const generator_selection selection(generator_kind::xoshiro256ss);
  seeding.ReseedForGraphConstruction();
  EXPECT_EQ(NextDraw(), static_cast<int>(FirstXoshiroOutput(0x100000005ull) >> 49));
}

// The clock reads 100, 100 and 101 at the three reseeds, so only the second repeats its
// predecessor. A repeated value means that the generator restarts the same stream.
TEST_F(run_seeding_test, a_clock_reseed_tells_whether_it_repeated_the_previous_clock_value) {
  run_seeding seeding;
  FixCalendarTime(100);
  seeding.ReseedForGraphConstruction();
  EXPECT_FALSE(seeding.ReseedRepeatedClockValue()) << "the first reseed repeats nothing";
  seeding.ReseedForGraphConstruction();
  EXPECT_TRUE(seeding.ReseedRepeatedClockValue());
  FixCalendarTime(101);
  seeding.ReseedForGraphConstruction();
  EXPECT_FALSE(seeding.ReseedRepeatedClockValue());

  run_seeding repeatable = run_seeding::Repeatable(SEED);
  repeatable.StartRun(1);
  repeatable.ReseedForGraphConstruction();
  // The second reseed uses the same mix as the first, yet it must not be reported, since the
  // answer concerns clock values only.
  repeatable.ReseedForGraphConstruction();
  EXPECT_FALSE(repeatable.ReseedRepeatedClockValue()) << "repeatable runs never read the clock";
}

}  // namespace
