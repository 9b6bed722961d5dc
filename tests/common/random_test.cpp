// Tests of the process-wide random generator and uniform_int.
#include "common/random.h"

#include <gtest/gtest.h>

#include <cmath>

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
    EXPECT_EQ(value, static_cast<int>(std::floor(r / 32768.0 * n))) << n;
    EXPECT_GE(value, 0);
    EXPECT_LT(value, n);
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
