// Tests of the field objects GF(2^m), m = 1 .. 12: the default polynomials are
// primitive, products agree with carry-less multiplication reduced by the
// polynomial, the field axioms hold, fields of other primitive polynomials
// live beside the default ones, and polynomials that are not primitive are
// refused.
#include "gf/galois_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gf/gfq.h"

namespace {

// a * b in GF(2)[x], reduced modulo the polynomial of degree m: the
// schoolbook definition, independent of any table.
int CarryLessProduct(int a, int b, int polynomial, int m) {
  // Factors below 2^m with m at most 12 give a product of degree 2m - 2 = 22 or less, so 32 bits
  // hold it before reduction.
  std::uint32_t product = 0;
  for (int i = 0; i < m; ++i) {
    if ((b >> i) & 1) {
      product ^= static_cast<std::uint32_t>(a) << i;
    }
  }
  // Works from the top bit down, because cancelling a bit changes lower bits that may need
  // cancelling in their turn. With m = 8 and polynomial 285, 2 * 128 gives 256; bit 8 is set, and
  // 256 ^ 285 leaves 29. For m = 1 the product has only bit 0 and the loop does not run.
  for (int bit = 2 * m - 2; bit >= m; --bit) {
    if ((product >> bit) & 1) {
      product ^= static_cast<std::uint32_t>(polynomial) << (bit - m);
    }
  }
  return static_cast<int>(product);
}

// A small deterministic sequence of element values in [0, q).
class value_walk {
 public:
  explicit value_walk(int q) : q_(q) {}
  int Next() {
    // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Drops the 33 low bits, the weakest ones of a generator modulo a power of two. With q a power
    // of two the remainder would otherwise consist of just those.
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(q_));
  }

 private:
  int q_;
  // A fixed start makes each new walk over the same q repeat the same values, so a failure can be
  // reproduced.
  std::uint64_t state_ = 12345;
};

class field_of_degree : public testing::TestWithParam<int> {
 protected:
  int Degree() const { return GetParam(); }
  int Size() const { return 1 << GetParam(); }
};

TEST_P(field_of_degree, default_polynomial_is_primitive_of_degree_m) {
  // Degree 1 has no default polynomial to look up, so x + 1 is tested directly and the table-mode
  // checks below are left out.
  if (Degree() == 1) {
    EXPECT_TRUE(galois_field::IsPrimitive(3, 1));  // x + 1
    return;
  }
  const int polynomial = galois_field::DefaultPolynomial(Degree());
  // The quotient is 1 only if bit m is set and no higher bit is: 285 >> 8 = 1.
  EXPECT_EQ(polynomial >> Degree(), 1);
  EXPECT_TRUE(galois_field::IsPrimitive(polynomial, Degree()));
  const galois_field& f = galois_field::Get(Size());
  EXPECT_EQ(f.q(), Size());
  EXPECT_EQ(f.log_2_q(), Degree());
  EXPECT_EQ(f.polynomial(), polynomial);
  EXPECT_FALSE(f.modulo_mode());
  EXPECT_TRUE(f.HasDefaultPolynomial());
}

TEST_P(field_of_degree, powers_of_two_run_through_every_nonzero_element) {
  if (Degree() == 1) {
    GTEST_SKIP() << "GF(2) is built in modulo mode";
  }
  const galois_field& f = galois_field::Get(Size());
  std::vector<bool> seen(Size(), false);
  // There are q - 1 powers and q - 1 nonzero elements, so values in range without a repeat must
  // cover them all. The range is asserted first because v then indexes both seen and log_alpha.
  for (int k = 0; k <= Size() - 2; ++k) {
    const int v = f.alpha()[k].val;
    ASSERT_GE(v, 1);
    ASSERT_LT(v, Size());
    ASSERT_FALSE(seen[v]) << "alpha^" << k << " repeats " << v;
    seen[v] = true;
    ASSERT_EQ(f.log_alpha()[v], k);
  }
  // alpha^m = x^m is the polynomial without its leading term.
  EXPECT_EQ(f.alpha()[Degree()].val, f.polynomial() ^ Size());
}

TEST_P(field_of_degree, products_match_carry_less_multiplication) {
  const galois_field& f = galois_field::Get(Size());
  const int polynomial = Degree() == 1 ? 3 : f.polynomial();
  value_walk walk(Size());
  // Up to q = 64 all pairs are tried, at most 4096, with n read as two base-q digits: for q = 8, n
  // = 29 gives a = 3 and b = 5. Larger fields are sampled, since q = 4096 would need over 16
  // million pairs.
  const int pairs = Size() <= 64 ? Size() * Size() : 20000;
  for (int n = 0; n < pairs; ++n) {
    const int a = Size() <= 64 ? n / Size() : walk.Next();
    const int b = Size() <= 64 ? n % Size() : walk.Next();
    ASSERT_EQ(f.Multiply(a, b), CarryLessProduct(a, b, polynomial, Degree())) << a << " * " << b;
  }
}

TEST_P(field_of_degree, field_axioms_hold) {
  const galois_field& f = galois_field::Get(Size());
  value_walk walk(Size());
  for (int n = 0; n < 5000; ++n) {
    const int a = walk.Next();
    const int b = walk.Next();
    const int c = walk.Next();
    ASSERT_EQ(f.Add(a, b), f.Add(b, a));
    ASSERT_EQ(f.Multiply(a, b), f.Multiply(b, a));
    ASSERT_EQ(f.Multiply(f.Multiply(a, b), c), f.Multiply(a, f.Multiply(b, c)));
    ASSERT_EQ(f.Add(f.Add(a, b), c), f.Add(a, f.Add(b, c)));
    ASSERT_EQ(f.Multiply(a, f.Add(b, c)), f.Add(f.Multiply(a, b), f.Multiply(a, c)));
    ASSERT_EQ(f.Add(a, 0), a);
    ASSERT_EQ(f.Multiply(a, 1), a);
    ASSERT_EQ(f.Add(a, a), 0);  // characteristic 2
  }
  // Starts at 1 because zero has no inverse. Unlike the sampled triples above, this covers the
  // whole table.
  for (int a = 1; a < Size(); ++a) {
    ASSERT_EQ(f.Multiply(a, f.inverse()[a].val), 1) << a;
  }
}

TEST_P(field_of_degree, current_field_elements_use_the_field_tables) {
  // Sets the static field that the GFq operators work in, so it has to come before any element
  // arithmetic.
  GFq::Initialize(Size());
  EXPECT_EQ(GFq::q, Size());
  EXPECT_EQ(GFq::log_2_q, Degree());
  value_walk walk(Size());
  for (int n = 0; n < 1000; ++n) {
    const int a = walk.Next();
    const int b = walk.Next();
    ASSERT_EQ((GFq(a) * GFq(b)).val, GFq::field->Multiply(a, b));
    // XOR is also right for q = 2, where the sum is taken modulo 2: 1 + 1 = 0 = 1 ^ 1.
    ASSERT_EQ((GFq(a) + GFq(b)).val, a ^ b);
    ASSERT_EQ((-GFq(a)).val, a);
  }
}

// Range excludes its end, hence the + 1 to include MAX_FIELD_DEGREE.
INSTANTIATE_TEST_SUITE_P(every_degree, field_of_degree, testing::Range(1, MAX_FIELD_DEGREE + 1));

TEST(galois_field_test, default_polynomials_of_the_larger_fields) {
  struct row {
    int m;
    int polynomial;
  };
  // Bit i of a polynomial is the coefficient of x^i: 137 = 128 + 8 + 1 stands for x^7 + x^3 + 1.
  // Changing a default changes the products of its field.
  const row table[] = {{7, 137}, {8, 285}, {9, 529}, {10, 1033}, {11, 2053}, {12, 4621}};
  for (const row& r : table) {
    EXPECT_EQ(galois_field::DefaultPolynomial(r.m), r.polynomial) << r.m;
  }
}

TEST(galois_field_test, refuses_polynomials_that_are_not_primitive) {
  struct row {
    int polynomial;
    int m;
  };
  // A primitive polynomial of degree m gives x the order 2^m - 1. For m = 8 that is 255, so order
  // 51 is too short although 283 is irreducible. 285 and 529 are primitive for their own degrees
  // and fail here only because m does not match.
  const row table[] = {
      {283, 8},   // x^8 + x^4 + x^3 + x + 1: irreducible, but x has order 51
      {257, 8},   // x^8 + 1 = (x + 1)^8
      {256, 8},   // x^8: x is not a unit
      {285, 9},   // degree 8, not 9
      {529, 8},   // degree 9, not 8
      {31, 4},    // x^4 + x^3 + x^2 + x + 1: irreducible, x has order 5
      {4097, 12}  // x^12 + 1
  };
  for (const row& r : table) {
    EXPECT_FALSE(galois_field::IsPrimitive(r.polynomial, r.m)) << r.polynomial;
  }
  // The refusal ends the process, so it runs in a child whose exit code and error text are
  // checked.
  EXPECT_EXIT(galois_field::Get(256, 283), testing::ExitedWithCode(1),
              "^GFq::Initialize: 283 is not a primitive polynomial of degree 8\n$");
}

TEST(galois_field_test, another_polynomial_gives_a_field_beside_the_default_one) {
  // Has to hold before Get is called with 391: a polynomial that is not primitive would end the
  // whole test program there.
  ASSERT_TRUE(galois_field::IsPrimitive(391, 8));
  const galois_field& standard = galois_field::Get(256);
  const galois_field& other = galois_field::Get(256, 391);
  EXPECT_NE(&standard, &other);
  // Naming the default polynomial explicitly must find the same object as leaving it out.
  EXPECT_EQ(&galois_field::Get(256, 285), &standard);
  EXPECT_FALSE(other.HasDefaultPolynomial());
  EXPECT_EQ(other.alpha()[8].val, 391 ^ 256);
  EXPECT_EQ(standard.alpha()[8].val, 285 ^ 256);
  value_walk walk(256);
  for (int n = 0; n < 2000; ++n) {
    const int a = walk.Next();
    const int b = walk.Next();
    ASSERT_EQ(other.Multiply(a, b), CarryLessProduct(a, b, 391, 8));
  }
  GFq::Initialize(256, 391);
  EXPECT_EQ(GFq::polynomial, 391);
  // 2 * 128 is x * x^7 = x^8, the first power that needs reduction, so it tells the two fields
  // apart: 135 here, 29 with the default polynomial.
  EXPECT_EQ((GFq(2) * GFq(128)).val, 391 ^ 256);
  // The size stays 256 and only the polynomial changes, so Initialize may not take an equal q as a
  // sign that nothing has to be done.
  GFq::Initialize(256);
  EXPECT_EQ(GFq::polynomial, 285);
  EXPECT_EQ((GFq(2) * GFq(128)).val, 285 ^ 256);
}

}  // namespace
