// Tests of the message record: copy rules, normalisation and the DFT2
// (Walsh-Hadamard) transform.
#include "message/message.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "gf/gfq.h"
#include "tests/support/message_builder.h"

namespace {

std::vector<double> Entries(const message& m) {
  return std::vector<double>(m.prob, m.prob + (m.count > 0 ? m.count : 0));
}

// Integer-valued test input, so every transform sum is exact.
message SampleMessage(int q) {
  message m;
  m.count = q;
  for (int i = 0; i < q; ++i) {
    m[i] = (i * 37) % 11 - 5 + 2 * (i % 3);
  }
  return m;
}

TEST(message_test, dft2_examples_for_q4) {
  GFq::Initialize(4);
  struct Case {
    std::vector<double> input;
    std::vector<double> output;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, {1, 1, 1, 1}},
      {{0, 1, 0, 0}, {1, -1, 1, -1}},
      {{0.5, 0.5, 0, 0}, {1, 0, 1, 0}},
      {{1, 1, 1, 1}, {4, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    message m = MessageOf(c.input);
    m.DFT2();
    EXPECT_EQ(m.count, 4);
    EXPECT_EQ(Entries(m), c.output);
  }
}

class dft2_for_q : public testing::TestWithParam<int> {};

TEST_P(dft2_for_q, is_the_walsh_hadamard_transform_in_natural_order) {
  const int q = GetParam();
  GFq::Initialize(q);
  const message input = SampleMessage(q);
  message m = input;
  m.DFT2();
  for (int k = 0; k < q; ++k) {
    double expected = 0.0;
    for (int j = 0; j < q; ++j) {
      const bool odd = std::popcount(static_cast<unsigned>(j & k)) % 2 != 0;
      expected += odd ? -input[j] : input[j];
    }
    EXPECT_EQ(m[k], expected) << "entry " << k;
  }
}

TEST_P(dft2_for_q, applied_twice_multiplies_by_q) {
  const int q = GetParam();
  GFq::Initialize(q);
  const message input = SampleMessage(q);
  message m = input;
  m.DFT2();
  m.DFT2();
  for (int i = 0; i < q; ++i) {
    EXPECT_EQ(m[i], q * input[i]) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(power_of_two_fields, dft2_for_q, testing::Values(2, 4, 8, 16, 32, 64));

TEST(message_test, dft2_for_q2_is_one_butterfly) {
  GFq::Initialize(2);
  message m = MessageOf({0.7, 0.3});
  m.DFT2();
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(Entries(m), (std::vector<double>{0.7 + 0.3, 0.7 - 0.3}));
}

TEST(message_test, dft2_leaves_entries_above_count_alone) {
  GFq::Initialize(8);
  message m = SampleMessage(8);
  m[8] = 123.0;
  m.DFT2();
  EXPECT_EQ(m[8], 123.0);
}

// GF(2) has the transform (its single butterfly); the odd primes have none.
TEST(message_test, dft2_refused_in_odd_prime_fields) {
  for (int q : {3, 7}) {
    SCOPED_TRACE(q);
    GFq::Initialize(q);
    message m = SampleMessage(q);
    EXPECT_EXIT(m.DFT2(), testing::ExitedWithCode(1),
                "^Error, message::DFT2:  Only q that is a power of 2 is supported\\.\n$");
    message empty;
    EXPECT_EXIT(empty.DFT2(), testing::ExitedWithCode(1),
                "^Error, message::DFT2:  Only q that is a power of 2 is supported\\.\n$");
  }
}

TEST(message_test, count_minus_one_is_left_unchanged) {
  GFq::Initialize(8);
  message m;
  m[0] = 3.0;
  m[1] = -2.0;
  m.DFT2();
  m.Normalize();
  EXPECT_EQ(m.count, -1);
  EXPECT_EQ(m[0], 3.0);
  EXPECT_EQ(m[1], -2.0);
}

TEST(message_test, normalize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> input;
    std::vector<double> output;
  };
  const Case cases[] = {
      {"proportional", {2, 1, 1, 0}, {0.5, 0.25, 0.25, 0}},
      {"all zero", {0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
      {"not a number", {1, nan, 1, 1}, {0.25, 0.25, 0.25, 0.25}},
      {"negative sum", {-1, 0.5, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
      {"single entry", {7}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    message m = MessageOf(c.input);
    m.Normalize();
    EXPECT_EQ(Entries(m), c.output);
  }
}

TEST(message_test, normalize_divides_by_the_sum_in_index_order) {
  message m = MessageOf({0.1, 0.2, 0.3});
  m.Normalize();
  const double sum = (0.0 + 0.1 + 0.2) + 0.3;
  EXPECT_EQ(m[0], 0.1 / sum);
  EXPECT_EQ(m[1], 0.2 / sum);
  EXPECT_EQ(m[2], 0.3 / sum);
}

TEST(message_test, assignment_copies_count_then_first_count_entries) {
  const message source = MessageOf({0.1, 0.2, 0.3, 0.4});
  message target;
  target[4] = 9.0;
  target = source;
  EXPECT_EQ(target.count, 4);
  EXPECT_EQ(Entries(target), Entries(source));
  EXPECT_EQ(target[4], 9.0);
}

TEST(message_test, copy_of_count_minus_one_copies_only_the_count) {
  message source;
  source[0] = 5.0;
  message target = MessageOf({1, 2});
  target = source;
  EXPECT_EQ(target.count, -1);
  EXPECT_EQ(target[0], 1.0);
  EXPECT_EQ(target[1], 2.0);
  const message constructed(source);
  EXPECT_EQ(constructed.count, -1);
  EXPECT_EQ(constructed[0], 0.0);
}

TEST(message_test, copy_construction_copies_count_entries) {
  message source = MessageOf({0.5, 0.25, 0.25});
  source[3] = 8.0;
  const message copy(source);
  EXPECT_EQ(copy.count, 3);
  EXPECT_EQ(Entries(copy), Entries(source));
  EXPECT_EQ(copy[3], 0.0);
}

TEST(message_test, self_assignment_keeps_the_message) {
  message m = MessageOf({0.5, 0.5});
  message& alias = m;
  m = alias;
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(Entries(m), (std::vector<double>{0.5, 0.5}));
}

TEST(message_test, indexing_by_element_reaches_its_value) {
  message m = MessageOf({0, 0, 0, 0});
  m[GFq(2)] = 0.75;
  EXPECT_EQ(m[2], 0.75);
}

}  // namespace
