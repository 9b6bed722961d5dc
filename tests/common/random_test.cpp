// Tests of the random generators (classic, splitmix64, xoshiro256**), the
// process-wide door and uniform_int.
#include "common/random.h"

#include "tests/support/generator_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Checks the classic, splitmix64 and xoshiro256** generators against known outputs, against the
// same arithmetic written out in the test, and against statistical bounds. SeedGenerator,
// NextDraw, UniformReal and uniform_int act on one process-wide generator, so a test seeds it
// before drawing, and reseeding with the same value replays the stream. The other kind is chosen
// through a generator_selection object or SelectGenerator. Many tests run two generators in step
// from equal states, where one output too many or too few on either side shifts every later
// comparison.
TEST(random_test, draws_follow_the_linear_congruential_recurrence) {
  SeedGenerator(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) {
    EXPECT_EQ(NextDraw(), value);
  }
}

TEST(random_test, draws_are_bits_16_to_30_of_the_state) {
  std::uint32_t state = 0xdeadbeefu;
  SeedGenerator(state);
  for (int i = 0; i < 1000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the recurrence needs. The state advances before
    // it is read: from seed 1 it becomes 2745024, and 2745024 >> 16 is 41, the first value of the
    // test above.
    state = state * 214013u + 2531011u;
    ASSERT_EQ(NextDraw(), static_cast<int>((state >> 16) & 0x7fffu));
  }
}

TEST(random_test, uniform_int_takes_one_draw_and_scales_it) {
  const int sizes[] = {1, 2, 3, 7, 64, 1000, 2147483647};
  for (int n : sizes) {
    SeedGenerator(12345);
    const int r = NextDraw();
    SeedGenerator(12345);
    const int value = uniform_int(n);
    // A draw is at most 32767, so r / 32768 stays below 1 and the result below n. The product
    // needs fewer than 53 bits even for the largest n, so the double arithmetic is exact.
    EXPECT_EQ(value, static_cast<int>(std::floor(r / 32768.0 * n))) << n;
    EXPECT_GE(value, 0);
    EXPECT_LT(value, n);
    // Replays the stream and drops one draw by hand. The draw after it must equal the one that
    // follows uniform_int, so the stream position does not depend on n.
    SeedGenerator(12345);
    NextDraw();
    const int next = NextDraw();
    SeedGenerator(12345);
    uniform_int(n);
    EXPECT_EQ(NextDraw(), next) << "uniform_int must take exactly one draw";
  }
}

TEST(random_test, uniform_int_of_one_is_always_zero) {
  SeedGenerator(7);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(uniform_int(1), 0);
  }
}

TEST(splitmix64_test, matches_the_published_reference_outputs) {
  EXPECT_EQ(splitmix64(0), 0xE220A8397B1DCDAFull);
  // The splitmix64 sequence from seed 1234567: the state advances by the
  // golden-ratio increment before every mix.
  const std::uint64_t expected[] = {6457827717110365317ull, 3203168211198807973ull,
                                    9817491932198370423ull, 4593380528125082431ull,
                                    16408922859458223821ull};
  std::uint64_t state = 1234567;
  for (std::uint64_t value : expected) {
    EXPECT_EQ(splitmix64(state), value);
    // splitmix64 leaves its argument unchanged, so the caller steps the state. Output k, counted
    // from 0, is therefore splitmix64(seed + k * SPLITMIX64_GAMMA), the form the seeding test
    // below uses.
    state += SPLITMIX64_GAMMA;
  }
}

TEST(xoshiro256ss_test, matches_the_published_reference_outputs_from_state_1_2_3_4) {
  xoshiro256ss_generator generator;
  // Small state words keep the first outputs checkable by hand: 2 * 5 = 10, rotated left by 7
  // gives 1280, times 9 is 11520. The step then turns the second word into 0, hence the second
  // output 0.
  generator.SetState(1, 2, 3, 4);
  const std::uint64_t expected[] = {11520ull,
                                    0ull,
                                    1509978240ull,
                                    1215971899390074240ull,
                                    1216172134540287360ull,
                                    607988272756665600ull,
                                    16172922978634559625ull,
                                    8476171486693032832ull,
                                    10595114339597558777ull,
                                    2904607092377533576ull};
  for (std::uint64_t value : expected) {
    EXPECT_EQ(generator.Next(), value);
  }
}

TEST(xoshiro256ss_test, seeding_sets_the_state_to_four_splitmix64_words) {
  // The largest seed makes v + SPLITMIX64_GAMMA wrap modulo 2^64. Seed 0 matters because an
  // all-zero state would make xoshiro256** return 0 forever; the mixing turns it into nonzero
  // words.
  for (std::uint64_t v : {0ull, 42ull, 0xFFFFFFFFFFFFFFFFull}) {
    xoshiro256ss_generator seeded;
    seeded.Seed(v);
    xoshiro256ss_generator by_hand;
    by_hand.SetState(splitmix64(v), splitmix64(v + SPLITMIX64_GAMMA),
                     splitmix64(v + 2 * SPLITMIX64_GAMMA), splitmix64(v + 3 * SPLITMIX64_GAMMA));
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(seeded.Next(), by_hand.Next()) << v;
    }
  }
  // Seed 0, computed independently: the state words are splitmix64(0) =
  // 0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f, 0xf88bb8a8724c81ec.
  xoshiro256ss_generator zero;
  zero.Seed(0);
  EXPECT_EQ(zero.Next(), 11091344671253066420ull);
  EXPECT_EQ(zero.Next(), 13793997310169335082ull);
  EXPECT_EQ(zero.Next(), 1900383378846508768ull);
}

TEST(xoshiro256ss_test, uniform_real_takes_the_top_53_bits) {
  xoshiro256ss_generator reals;
  xoshiro256ss_generator raw;
  reals.SetState(1, 2, 3, 4);
  raw.SetState(1, 2, 3, 4);
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t x = raw.Next();
    const double u = reals.UniformReal();
    // Dropping 11 of 64 bits leaves 53, which a double holds exactly, so exact equality is right
    // here. The largest result is (2^53 - 1) / 2^53, still below 1.
    ASSERT_EQ(u, std::ldexp(static_cast<double>(x >> 11), -53));
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

// Lemire's rule written out with the 128-bit product, for comparison.
int LemireByHand(xoshiro256ss_generator& g, std::uint64_t n) {
  for (;;) {
    // The high half of the product is the candidate value; since the output is below 2^64, it is
    // below n.
    const uint128 m = static_cast<uint128>(g.Next()) * n;
    const std::uint64_t low = static_cast<std::uint64_t>(m);
    // In unsigned 64-bit arithmetic (0 - n) % n equals 2^64 mod n, for n = 3 the value 1. Low
    // halves below it are rejected, because they would favour some results. The remainder is
    // always less than n, so low >= n accepts without the division.
    if (low >= n || low >= (0 - n) % n) {
      return static_cast<int>(m >> 64);
    }
  }
}

TEST(xoshiro256ss_test, uniform_int_follows_lemire_on_64_bits) {
  for (int n : {1, 2, 3, 7, 1000, 150000, 2147483647}) {
    xoshiro256ss_generator drawn;
    xoshiro256ss_generator by_hand;
    drawn.Seed(77);
    by_hand.Seed(77);
    for (int i = 0; i < 1000; ++i) {
      const int value = drawn.UniformInt(n);
      // Both sides start from the same seed, so agreement over all rounds also means that they
      // reject the same outputs.
      ASSERT_EQ(value, LemireByHand(by_hand, static_cast<std::uint64_t>(n))) << n;
      ASSERT_GE(value, 0);
      ASSERT_LT(value, n);
    }
  }
}

// A rejection has a chance below n / 2^64, too rare for seeded runs to meet, so this test uses a
// state whose outputs are known.
TEST(xoshiro256ss_test, uniform_int_rejects_a_low_half_below_the_threshold) {
  // From state 1, 2, 3, 4 the second output is 0, whose product with n = 3
  // has the low half 0 < 2^64 mod 3 = 1: it is rejected and the third output
  // decides. The fourth output is the next one left.
  xoshiro256ss_generator generator;
  generator.SetState(1, 2, 3, 4);
  EXPECT_EQ(generator.UniformInt(3), 0);  // 11520 * 3 has the high half 0
  EXPECT_EQ(generator.UniformInt(3), 0);  // 0 rejected, then 1509978240 * 3
  EXPECT_EQ(generator.Next(), 1215971899390074240ull);
  // n = 2 divides 2^64, so nothing is ever rejected: 0 gives 0 at once.
  generator.SetState(1, 2, 3, 4);
  // Skips 11520 so that the output 0 is the next one used.
  generator.Next();
  EXPECT_EQ(generator.UniformInt(2), 0);
  EXPECT_EQ(generator.Next(), 1509978240ull);
}

// Pearson's chi-square of `draws` values of draw(n) against the uniform law.
template <class Draw>
double ChiSquare(int n, int draws, Draw draw) {
  // draw(n) is used as an index, so it must return a value from 0 to n - 1.
  std::vector<long> counts(n, 0);
  for (int i = 0; i < draws; ++i) {
    ++counts[draw(n)];
  }
  const double expected = static_cast<double>(draws) / n;
  double chi_square = 0.0;
  for (long count : counts) {
    chi_square += (static_cast<double>(count) - expected) *
                  (static_cast<double>(count) - expected) / expected;
  }
  return chi_square;
}

TEST(generator_door_test, uniform_int_of_the_64_bit_generator_passes_chi_square) {
  // Bound: df + 6 sqrt(2 df), beyond which a uniform sample falls far less
  // than once in 10^4; a generator that misses values or favours some fails.
  const generator_selection selection(generator_kind::xoshiro256ss);
  // The fixed seed makes the outcome the same on every run, so a failure is never a matter of
  // chance.
  SeedGenerator(2026);
  for (int n : {2, 3, 7, 10, 1000}) {
    const double df = n - 1;
    const double chi_square = ChiSquare(n, 200000, uniform_int);
    // For n = 1000, df is 999 and the bound is about 999 + 6 * 44.7 = 1267.
    EXPECT_LT(chi_square, df + 6 * std::sqrt(2 * df)) << n;
  }
}

TEST(generator_door_test, uniform_int_reaches_every_position_of_a_large_range) {
  // 10^6 draws on [0, 150000) leave about 190 values unseen; the classic
  // generator can reach only 32768 of them.
  constexpr int RANGE = 150000;
  auto distinct_values = [](generator_kind kind) {
    const generator_selection selection(kind);
    SeedGenerator(5);
    std::vector<bool> seen(RANGE, false);
    int distinct = 0;
    for (int i = 0; i < 1000000; ++i) {
      const int value = uniform_int(RANGE);
      // The count must be updated before the value is marked, or no value would ever count as new.
      distinct += seen[value] ? 0 : 1;
      seen[value] = true;
    }
    return distinct;
  };
  // The slack of 400 is about twice the expected number of unseen values.
  EXPECT_GT(distinct_values(generator_kind::xoshiro256ss), RANGE - 400);
  EXPECT_LE(distinct_values(generator_kind::classic), RANDOM_DRAW_MAX + 1);
}

TEST(generator_door_test, dispatches_every_draw_to_the_selected_generator) {
  const generator_selection selection(generator_kind::xoshiro256ss);
  EXPECT_EQ(SelectedGenerator(), generator_kind::xoshiro256ss);
  SeedGenerator(9);
  // The order of these three calls matters: the twin below replays them in the same order.
  const double u = UniformReal();
  const int draw = NextDraw();
  const int value = uniform_int(1000);
  xoshiro256ss_generator twin;
  twin.Seed(9);
  EXPECT_EQ(u, twin.UniformReal());
  // Shifting by 49 keeps the top 15 bits, so a draw has the same range, 0 to 32767, as one of the
  // classic generator.
  EXPECT_EQ(draw, static_cast<int>(twin.Next() >> 49));
  EXPECT_EQ(value, twin.UniformInt(1000));

  SeedGeneratorWithValue(0x123456789ull);
  twin.Seed(0x123456789ull);
  EXPECT_EQ(NextDraw(), static_cast<int>(twin.Next() >> 49)) << "all 64 bits seed";
  SeedGeneratorFromMix(0xABCDEF0123456789ull);
  twin.Seed(0xABCDEF0123456789ull);
  EXPECT_EQ(NextDraw(), static_cast<int>(twin.Next() >> 49));

  SelectGenerator(generator_kind::classic);
  EXPECT_EQ(SelectedGenerator(), generator_kind::classic);
  classic_generator classic_twin;
  SeedGeneratorWithValue(0x500000007ull);
  classic_twin.Seed(7);
  EXPECT_EQ(NextDraw(), classic_twin.Next()) << "the classic state keeps the low 32 bits";
  // The halves are swapped against the value above: 7 is now the high half, so taking the low one
  // would seed with 5 and fail.
  SeedGeneratorFromMix(0x0000000700000005ull);
  classic_twin.Seed(7);
  EXPECT_EQ(NextDraw(), classic_twin.Next()) << "a mix seeds with its high 32 bits";
  SeedGenerator(3);
  classic_twin.Seed(3);
  EXPECT_EQ(UniformReal(), classic_twin.Next() / 32768.0);
}
