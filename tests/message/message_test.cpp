// Tests of the message rules on spans of q doubles: normalisation and the
// DFT2 (Walsh-Hadamard) transform.
#include "message/message.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "gf/gfq.h"
#include "tests/support/message_builder.h"

namespace {

// Integer-valued test input, so every transform sum is exact.
std::vector<double> SampleMessage(int q) {
  std::vector<double> m(q);
  for (int i = 0; i < q; ++i) {
    // Entries lie between -5 and 9 with mixed signs; i = 1 gives 4 - 5 + 2 = 1.
    m[i] = (i * 37) % 11 - 5 + 2 * (i % 3);
  }
  return m;
}

TEST(message_test, dft2_examples_for_q4) {
  GFq::Initialize(4);
  struct row {
    std::vector<double> input;
    std::vector<double> output;
  };
  // A single 1 at index 1 gives the sign pattern of that index: minus wherever the output index is
  // odd. The constant message gathers its whole sum, 4, in entry 0.
  const row cases[] = {
      {{1, 0, 0, 0}, {1, 1, 1, 1}},
      {{0, 1, 0, 0}, {1, -1, 1, -1}},
      {{0.5, 0.5, 0, 0}, {1, 0, 1, 0}},
      {{1, 1, 1, 1}, {4, 0, 0, 0}},
  };
  for (const row& c : cases) {
    std::vector<double> m = c.input;
    message::DFT2(m);
    EXPECT_EQ(m, c.output);
  }
}

class dft2_for_q : public testing::TestWithParam<int> {};

TEST_P(dft2_for_q, is_the_walsh_hadamard_transform_in_natural_order) {
  const int q = GetParam();
  GFq::Initialize(q);
  const std::vector<double> input = SampleMessage(q);
  std::vector<double> m = input;
  message::DFT2(m);
  for (int k = 0; k < q; ++k) {
    double expected = 0.0;
    for (int j = 0; j < q; ++j) {
      // The sign depends on the parity of the bits j and k share: j = 1, k = 3 share one bit and
      // subtract, j = 3, k = 3 share two and add.
      const bool odd = std::popcount(static_cast<unsigned>(j & k)) % 2 != 0;
      expected += odd ? -input[j] : input[j];
    }
    EXPECT_EQ(m[k], expected) << "entry " << k;
  }
}

// The transform carries no scale factor, so it is its own inverse up to a division by q.
TEST_P(dft2_for_q, applied_twice_multiplies_by_q) {
  const int q = GetParam();
  GFq::Initialize(q);
  const std::vector<double> input = SampleMessage(q);
  std::vector<double> m = input;
  message::DFT2(m);
  message::DFT2(m);
  for (int i = 0; i < q; ++i) {
    EXPECT_EQ(m[i], q * input[i]) << "entry " << i;
  }
}

// Each butterfly rounds on its own: stage by stage in the plain order, with
// operands that do not add exactly.
TEST_P(dft2_for_q, rounds_as_the_stages_in_order) {
  const int q = GetParam();
  GFq::Initialize(q);
  std::vector<double> m(q);
  for (int i = 0; i < q; ++i) {
    m[i] = 1.0 / (3.0 + i) - 0.1 * i;
  }
  std::vector<double> expected = m;
  for (int bit = 1; bit < q; bit <<= 1) {
    // Each stage reads from a copy, because both outputs of a butterfly need the two values from
    // before the stage. With bit = 2, entry 1 becomes t[1] + t[3] and entry 3 becomes t[1] - t[3].
    const std::vector<double> t = expected;
    for (int i = 0; i < q; ++i) {
      expected[i] = (i & bit) == 0 ? t[i] + t[i + bit] : t[i - bit] - t[i];
    }
  }
  message::DFT2(m);
  // Compared bit for bit, since taking the stages in another order could change the last bits of a
  // sum.
  EXPECT_TRUE(SameBits(m, expected));
}

INSTANTIATE_TEST_SUITE_P(power_of_two_fields, dft2_for_q, testing::Values(2, 4, 8, 16, 32, 64));

TEST(message_test, dft2_of_gf2_is_one_butterfly) {
  GFq::Initialize(2);
  std::vector<double> m = {0.75, 0.25};
  message::DFT2(m);
  EXPECT_EQ(m, (std::vector<double>{1.0, 0.5}));
}

TEST(message_test, dft2_and_normalize_touch_only_their_span) {
  GFq::Initialize(8);
  std::vector<double> storage = SampleMessage(10);
  storage[0] = 123.0;
  storage[9] = 456.0;
  // The span covers entries 1 to 8, so entries 0 and 9 act as guards on either side.
  message::DFT2(std::span<double>(storage).subspan(1, 8));
  message::Normalize(std::span<double>(storage).subspan(1, 8));
  EXPECT_EQ(storage[0], 123.0);
  EXPECT_EQ(storage[9], 456.0);
}

TEST(message_test, dft2_refused_in_odd_prime_fields_and_for_other_sizes) {
  GFq::Initialize(7);
  // Seven entries match q = 7, so only the field itself can cause this refusal. Further down, 4
  // entries are a power of two but fewer than the 8 of the field.
  std::vector<double> m = SampleMessage(7);
  EXPECT_EXIT(message::DFT2(m), testing::ExitedWithCode(1),
              "^Error, message::DFT2:  Only q that is a power of 2 is supported\\.\n$");
  GFq::Initialize(8);
  std::vector<double> short_message = SampleMessage(4);
  EXPECT_EXIT(message::DFT2(short_message), testing::ExitedWithCode(1),
              "^Error, message::DFT2:  the message does not hold q entries\\.\n$");
}

// An empty span is accepted although its size is not q, whereas a short one ends the process.
TEST(message_test, empty_span_is_left_unchanged) {
  GFq::Initialize(8);
  std::vector<double> storage = {3.0, -2.0};
  message::DFT2(std::span<double>(storage).first(0));
  message::Normalize(std::span<double>(storage).first(0));
  EXPECT_EQ(storage, (std::vector<double>{3.0, -2.0}));
}

TEST(message_test, normalize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    const char* name;
    std::vector<double> input;
    std::vector<double> output;
  };
  // Without a positive sum the result is uniform, 1 / size for each entry. One NaN makes the whole
  // sum NaN, and every ordered comparison with NaN is false, so a check for sum <= 0 alone would
  // let it through.
  const row cases[] = {
      {"proportional", {2, 1, 1, 0}, {0.5, 0.25, 0.25, 0}},
      {"all zero", {0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
      {"not a number", {1, nan, 1, 1}, {0.25, 0.25, 0.25, 0.25}},
      {"negative sum", {-1, 0.5, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
      {"single entry", {7}, {1}},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> m = c.input;
    message::Normalize(m);
    EXPECT_EQ(m, c.output);
  }
}

TEST(message_test, normalize_divides_by_the_sum_in_index_order) {
  std::vector<double> m = {0.1, 0.2, 0.3};
  message::Normalize(m);
  // Floating-point addition is not associative: in this order the sum is 0.6000000000000001, while
  // 0.1 + (0.2 + 0.3) gives 0.6. Summing in another order could therefore break the exact
  // comparisons.
  const double sum = (0.0 + 0.1 + 0.2) + 0.3;
  EXPECT_EQ(m[0], 0.1 / sum);
  EXPECT_EQ(m[1], 0.2 / sum);
  EXPECT_EQ(m[2], 0.3 / sum);
}

}  // namespace
