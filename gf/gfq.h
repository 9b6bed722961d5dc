// Elements of the finite field GF(q) and the current field that their
// operators use. Each field is an object of its own (gf/galois_field.h),
// built once per size and polynomial and shared read-only; GFq's class-wide
// state points at the one made current by Initialize.
// Table mode (q = 2^m, m = 2 .. 12): GF(2^m) from a primitive polynomial.
// Modulo mode (q = 2 and every q that is not a power of two): arithmetic mod q.
#pragma once

#include <cstdint>

// The largest field size: 2^12.
inline constexpr int MAX_Q = 4096;
// The largest m of a field GF(2^m).
inline constexpr int MAX_FIELD_DEGREE = 12;

// Wide enough for any symbol value, tie count or entry position of a field up
// to MAX_Q.
using symbol_value = std::uint16_t;

class galois_field;

class GFq {
 public:
  GFq() = default;
  // Stores v unchanged, without reduction modulo q.
  explicit GFq(int v) : val(v) {}

  int val = 0;

  // The current field, shared by every element; set only by Initialize. The
  // tables point into the current field object and are read-only.
  static const galois_field* field;  // nullptr before the first field
  static int q;                      // -1 before the first field
  static int log_2_q;                // m with 2^m = q, for powers of two
  static int polynomial;             // the field's polynomial (table mode), else 0
  static bool modulo_mode;           // true: arithmetic modulo q
  static bool q_is_prime;            // q counted as prime; always false in table mode
  static const GFq* alpha;           // alpha[k] = k-th power of the primitive element
  static const int* log_alpha;
  static const GFq* inverse;  // inverse[i] for i = 1 .. q-1

  // Makes the field of size p_q current, over its default polynomial, or does
  // nothing when that field is current already. Ends the process on a q above
  // MAX_Q or one that is neither a power of two nor prime.
  static void Initialize(int p_q);
  // The same over `field_polynomial` (0: the default one), which must be
  // primitive of degree m for p_q = 2^m.
  static void Initialize(int p_q, int field_polynomial);
  // Makes `f` the current field.
  static void MakeCurrent(const galois_field& f);
  // True for n <= 2, else true when no d in 2 .. n-1 divides n.
  static bool IsPrime(int n);
  static GFq One();

  GFq& operator+=(const GFq& other);
  GFq& operator*=(const GFq& other);
  GFq operator+(const GFq& other) const;
  GFq operator*(const GFq& other) const;
  GFq operator-() const;
  bool operator==(const GFq& other) const { return val == other.val; }
};
