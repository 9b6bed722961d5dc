// A finite field GF(q) as an object: its size and its arithmetic on element
// values in [0, q).
#pragma once

class galois_field;

namespace nbldpc {

// The largest field size the library supports: 2^12.
inline constexpr int max_field_size = 4096;

// GF(q) for q = 2^m (m = 1 .. 12, polynomial basis of the system's primitive
// polynomials, or of another primitive polynomial of degree m that a graph
// file names: element values are the coefficient bits, bit 0 the constant
// term) or a prime q below max_field_size (integers modulo q). The tables
// are built once per size and polynomial in the process and shared
// read-only: a field is cheap to copy and safe to use from any number of
// threads.
class field {
 public:
  // Throws nbldpc::error when q is not such a size.
  explicit field(int q);
  // GF(2^m) over `polynomial` (bit k the coefficient of x^k, x^m included;
  // 0: the default one). Throws nbldpc::error when q is not a size of the
  // library or the polynomial is not primitive of degree m.
  field(int q, int polynomial);

  int q() const { return q_; }
  // m for q = 2^m, else 0.
  int bits_per_symbol() const { return bits_; }
  // The primitive polynomial of GF(2^m), 0 for a prime field.
  int polynomial() const;

  // Element operations; the arguments must lie in [0, q) (not checked).
  int add(int a, int b) const;
  int multiply(int a, int b) const;
  int negate(int a) const;
  // The inverse of a nonzero element (0 for 0).
  int inverse(int a) const;

  // The core's field object behind this one.
  const ::galois_field& core() const { return *core_; }

 private:
  int q_ = 0;
  int bits_ = 0;
  const ::galois_field* core_ = nullptr;
};

}  // namespace nbldpc
