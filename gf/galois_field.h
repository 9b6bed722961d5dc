// One finite field as an object: its size, mode, polynomial and its power,
// logarithm and inverse tables, built once per size and polynomial and then
// shared read-only, so that one process can hold several fields at once.
#pragma once

#include <vector>

#include "gf/gfq.h"

class galois_field {
 public:
  // The field of size q over `polynomial` (0: the default one of its degree),
  // built on first use and kept for the life of the process; safe to call
  // from several threads. Ends the process for a q above MAX_Q, a q that is
  // neither a power of two nor prime, or a polynomial that is not primitive
  // of degree m for q = 2^m.
  static const galois_field& Get(int q, int polynomial = 0);
  // The current field of GFq when it has q elements (its polynomial kept),
  // else Get(q): what an object that is given no field of its own works over.
  static const galois_field& Current(int q);

  // The default primitive polynomial of degree m (bit k is the coefficient of
  // x^k, x^m included), or 0 when m is outside 2 .. MAX_FIELD_DEGREE.
  static int DefaultPolynomial(int m);
  // True when `polynomial` has degree m and x generates the multiplicative
  // group of GF(2)[x] modulo it, of order 2^m - 1.
  static bool IsPrimitive(int polynomial, int m);

  int q() const { return q_; }
  int log_2_q() const { return log_2_q_; }
  int polynomial() const { return polynomial_; }
  bool modulo_mode() const { return modulo_mode_; }
  bool q_is_prime() const { return q_is_prime_; }
  // True for the field of its degree's default polynomial (and modulo mode).
  bool HasDefaultPolynomial() const;

  // Tables of q entries; log_alpha[0] and inverse[0] are 0 and meaningless.
  const GFq* alpha() const { return alpha_.data(); }
  const int* log_alpha() const { return log_alpha_.data(); }
  const GFq* inverse() const { return inverse_.data(); }

  int Add(int a, int b) const;
  int Multiply(int a, int b) const;
  int Negate(int a) const { return modulo_mode_ ? (q_ - a) % q_ : a; }

 private:
  galois_field(int q, int polynomial);
  void BuildPowerTables();
  void BuildInverseTable();

  int q_ = 0;
  int log_2_q_ = 0;
  int polynomial_ = 0;
  bool modulo_mode_ = false;
  bool q_is_prime_ = false;
  std::vector<GFq> alpha_;
  std::vector<int> log_alpha_;
  std::vector<GFq> inverse_;
};
