// Tests of GF(q): the field tables, the element operators of both modes, the
// inverse table and the refusal of unsupported field sizes.
#include "gf/gfq.h"

#include "gf/galois_field.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Reads the current field, so the caller must have called GFq::Initialize, and length may not
// exceed the q - 1 distinct powers.
std::vector<int> AlphaPrefix(int length) {
  std::vector<int> values;
  for (int k = 0; k < length; ++k) {
    values.push_back(GFq::alpha[k].val);
  }
  return values;
}

TEST(gfq_test, table_mode_tables_and_flags) {
  struct row {
    int q;
    int log_2_q;
    std::vector<int> alpha_prefix;
  };
  // Each entry is twice the one before, reduced when it reaches q. In GF(8), where x^3 = x + 1,
  // doubling 4 gives 3, then 6, 7 and 5, and the row lists all seven powers.
  const row cases[] = {
      {4, 2, {1, 2, 3}},
      {8, 3, {1, 2, 4, 3, 6, 7, 5}},
      {16, 4, {1, 2, 4, 8, 3, 6, 12, 11}},
      {32, 5, {1, 2, 4, 8, 16, 5, 10, 20}},
      {64, 6, {1, 2, 4, 8, 16, 32, 3, 6}},  // x^6 = x + 1
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.q);
    GFq::Initialize(c.q);
    EXPECT_EQ(GFq::q, c.q);
    EXPECT_EQ(GFq::log_2_q, c.log_2_q);
    EXPECT_FALSE(GFq::modulo_mode);
    EXPECT_FALSE(GFq::q_is_prime);
    EXPECT_EQ(AlphaPrefix(static_cast<int>(c.alpha_prefix.size())), c.alpha_prefix);
    // alpha[0 .. q-2] is a permutation of 1 .. q-1 and log_alpha inverts it.
    std::vector<bool> seen(c.q, false);
    // Stops at q - 2 because alpha^(q-1) is 1 again and would count as a repeat.
    for (int k = 0; k <= c.q - 2; ++k) {
      const int v = GFq::alpha[k].val;
      ASSERT_GE(v, 1);
      ASSERT_LT(v, c.q);
      EXPECT_FALSE(seen[v]) << "alpha repeats " << v;
      seen[v] = true;
      EXPECT_EQ(GFq::log_alpha[v], k);
    }
  }
}

TEST(gfq_test, gf8_logarithms_and_inverses) {
  GFq::Initialize(8);
  // Both arrays start at element 1, hence the index v - 1. They agree with each other: 3 has
  // logarithm 3, so its inverse has logarithm 7 - 3 = 4, which is element 6.
  const int log_alpha[] = {0, 1, 3, 2, 6, 4, 5};
  const int inverse[] = {1, 5, 6, 7, 2, 3, 4};
  for (int v = 1; v <= 7; ++v) {
    EXPECT_EQ(GFq::log_alpha[v], log_alpha[v - 1]) << v;
    EXPECT_EQ(GFq::inverse[v].val, inverse[v - 1]) << v;
  }
}

TEST(gfq_test, modulo_mode_flags) {
  struct row {
    int q;
    bool q_is_prime;
  };
  // 2 belongs here although it is a power of two: arithmetic modulo 2 already is GF(2).
  const row cases[] = {{2, true}, {3, true}, {5, true}, {7, true}};
  for (const row& c : cases) {
    SCOPED_TRACE(c.q);
    GFq::Initialize(c.q);
    EXPECT_TRUE(GFq::modulo_mode);
    EXPECT_EQ(GFq::q_is_prime, c.q_is_prime);
    EXPECT_EQ(GFq::One().val, 1);
  }
}

TEST(gfq_test, q2_sets_log_2_q_and_holds_its_one_power) {
  // Going through GF(8) first leaves log_2_q at 3, so the 1 below can only come from the second
  // call.
  GFq::Initialize(8);
  GFq::Initialize(2);
  EXPECT_EQ(GFq::log_2_q, 1);
  EXPECT_TRUE(GFq::modulo_mode);
  EXPECT_EQ(AlphaPrefix(1), std::vector<int>{1});
  EXPECT_EQ(GFq::inverse[1].val, 1);
  EXPECT_EQ((GFq(1) + GFq(1)).val, 0);
}

TEST(gfq_test, odd_prime_leaves_log_2_q_unchanged) {
  // Sets log_2_q to 4. An odd prime has no whole logarithm to base 2 and the old value stays, so
  // log_2_q says nothing about such a field.
  GFq::Initialize(16);
  GFq::Initialize(7);
  EXPECT_EQ(GFq::log_2_q, 4);
}

TEST(gfq_test, element_operations) {
  enum operation { add, multiply, negate };
  struct row {
    int q;
    operation op;
    int a;
    int b;  // unused for negate
    int expected;
  };
  // The first row follows from logarithms: in GF(8) 3 is alpha^3 and 6 is alpha^4, and alpha^7 =
  // 1. Modulo 7, 3 * 5 = 15 leaves 1. Negating 0 must give 0, not 7, which would lie outside the
  // field.
  const row cases[] = {
      {8, multiply, 3, 6, 1},   {8, add, 5, 3, 6},    {8, negate, 5, 0, 5}, {4, multiply, 2, 2, 3},
      {4, multiply, 2, 3, 1},   {4, add, 2, 3, 1},    {7, add, 5, 4, 2},    {7, multiply, 3, 5, 1},
      {7, negate, 3, 0, 4},     {7, negate, 0, 0, 0}, {2, add, 1, 1, 0},    {2, multiply, 1, 1, 1},
      {64, multiply, 32, 2, 3},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "q " << c.q << " op " << c.op << " " << c.a << ", " << c.b);
    // Comes before the elements are used, as an element holds a bare value and the operators take
    // the field from GFq's static members.
    GFq::Initialize(c.q);
    const GFq a(c.a);
    const GFq b(c.b);
    GFq result;
    switch (c.op) {
      case add:
        result = a + b;
        break;
      case multiply:
        result = a * b;
        break;
      case negate:
        result = -a;
        break;
    }
    EXPECT_EQ(result.val, c.expected);
    EXPECT_EQ(a.val, c.a) << "operand changed";
  }
}

TEST(gfq_test, compound_operators_update_the_left_operand) {
  GFq::Initialize(8);
  GFq x(3);
  x *= GFq(6);
  EXPECT_EQ(x.val, 1);
  // Continues from the stored product, so 1 ^ 7 = 6 also shows that *= wrote its result back.
  x += GFq(7);
  EXPECT_EQ(x.val, 6);
}

TEST(gfq_test, zero_operand_gives_zero_in_both_modes) {
  // Zero has no logarithm, so a product found by adding exponents must treat it apart. Two
  // table-mode and two modulo-mode sizes are tried, with zero on either side.
  for (int q : {8, 64, 7, 2}) {
    SCOPED_TRACE(q);
    GFq::Initialize(q);
    for (int a = 0; a < q; ++a) {
      EXPECT_EQ((GFq(0) * GFq(a)).val, 0);
      EXPECT_EQ((GFq(a) * GFq(0)).val, 0);
    }
  }
}

TEST(gfq_test, inverse_of_every_nonzero_element) {
  for (int q : {4, 8, 16, 32, 64, 2, 3, 5, 7}) {
    SCOPED_TRACE(q);
    GFq::Initialize(q);
    for (int i = 1; i < q; ++i) {
      const GFq inverse = GFq::inverse[i];
      // The product alone would not prove the entry is reduced: modulo 7, both 5 and 12 give 1
      // when multiplied by 3.
      ASSERT_GE(inverse.val, 1) << i;
      ASSERT_LT(inverse.val, q) << i;
      EXPECT_EQ((GFq(i) * inverse).val, 1) << i;
    }
  }
}

TEST(gfq_test, reinitialize_with_same_q_rebuilds_nothing) {
  GFq::Initialize(8);
  const galois_field* first = GFq::field;
  // Equal addresses before and after the second call show that the tables were kept. Pointers
  // taken from a field thus survive a repeated Initialize.
  const GFq* tables = GFq::inverse;
  GFq::Initialize(8);
  EXPECT_EQ(GFq::field, first);
  EXPECT_EQ(GFq::inverse, tables);
  // The field object of a size is built once and found again.
  EXPECT_EQ(&galois_field::Get(8), first);
}

TEST(gfq_test, another_field_leaves_the_first_intact) {
  GFq::Initialize(64);
  const galois_field& gf64 = *GFq::field;
  // Copied as a plain number before the switch, so the later comparison would notice if building
  // GF(8) overwrote the GF(64) table.
  const int gf64_inverse_of_10 = gf64.inverse()[10].val;
  GFq::Initialize(8);
  EXPECT_EQ(gf64.inverse()[10].val, gf64_inverse_of_10);
  EXPECT_EQ(gf64.q(), 64);
  EXPECT_EQ(GFq::inverse[2].val, 5);
}

TEST(gfq_test, is_prime) {
  struct row {
    int n;
    bool prime;
  };
  // 9 and 49 are squares of primes, whose only proper divisor above 1 is the square root itself. A
  // trial division that stopped just short of the root would take them for primes.
  const row cases[] = {{0, true},  {1, true}, {2, true},  {3, true},   {4, false},
                       {9, false}, {7, true}, {61, true}, {63, false}, {49, false}};
  for (const row& c : cases) {
    EXPECT_EQ(GFq::IsPrime(c.n), c.prime) << c.n;
  }
}

TEST(gfq_test, refuses_sizes_neither_prime_nor_power_of_two) {
  // 9 is a prime power and still refused, as extension fields exist here only over GF(2). The
  // message names operator*= because the refusal comes from a multiplication made during
  // Initialize.
  for (int q : {6, 9, 10, 12}) {
    SCOPED_TRACE(q);
    EXPECT_EXIT(GFq::Initialize(q), testing::ExitedWithCode(1),
                "^GFq::operator\\*=: Invalid multiplication \\(q is not prime\\)\n$");
  }
}

TEST(gfq_test, zero_operand_is_tested_before_primality) {
  // The static members are altered only in the child process, so the parent keeps a valid GF(8).
  GFq::Initialize(8);
  // In the child, q = 6 is accepted in modulo mode only for zero operands.
  EXPECT_EXIT(
      {
        GFq::q = 6;
        GFq::modulo_mode = true;
        GFq::q_is_prime = false;
        if ((GFq(0) * GFq(5)).val != 0 || (GFq(5) * GFq(0)).val != 0) {
          // Exit code 2 keeps a wrong zero product apart from the expected refusal, which exits
          // with 1.
          std::exit(2);
        }
        GFq(2) * GFq(3);
      },
      testing::ExitedWithCode(1),
      "^GFq::operator\\*=: Invalid multiplication \\(q is not prime\\)\n$");
}

TEST(gfq_test, refuses_q_above_max_q) {
  GFq::Initialize(8);
  // The limit is reported ahead of any complaint about primality or the polynomial, so oversized
  // values get this one message.
  EXPECT_EXIT(GFq::Initialize(MAX_Q + 1), testing::ExitedWithCode(1),
              "^GFq::Initialize: p_q exceeds MAX_Q\n$");
  EXPECT_EXIT(GFq::Initialize(2 * MAX_Q), testing::ExitedWithCode(1),
              "^GFq::Initialize: p_q exceeds MAX_Q\n$");
}

TEST(gfq_test, no_default_polynomial_outside_the_degrees) {
  // 0 stands for no default: degree 1 needs none because GF(2) works modulo 2, and 0 cannot be
  // confused with a real polynomial, which has its bit m set.
  EXPECT_EQ(galois_field::DefaultPolynomial(1), 0);
  EXPECT_EQ(galois_field::DefaultPolynomial(MAX_FIELD_DEGREE + 1), 0);
}

}  // namespace
