// A finite field GF(q) as an object: its size and its arithmetic on element
// values in [0, q).
#pragma once

namespace nbldpc {

// The largest field size the library supports.
inline constexpr int max_field_size = 64;

// GF(q) for q = 2^m (m = 1 .. 6, polynomial basis of the system's primitive
// polynomials: element values are the coefficient bits, bit 0 the constant
// term) or a prime q below max_field_size (integers modulo q). Each object
// holds its own tables: it is safe to use from any number of threads.
class field {
 public:
  // Throws nbldpc::error when q is not such a size.
  explicit field(int q);

  int q() const { return q_; }
  // m for q = 2^m, else 0.
  int bits_per_symbol() const { return bits_; }

  // Element operations; the arguments must lie in [0, q) (not checked).
  int add(int a, int b) const { return sum_[a][b]; }
  int multiply(int a, int b) const { return product_[a][b]; }
  int negate(int a) const { return negative_[a]; }
  // The inverse of a nonzero element (0 for 0).
  int inverse(int a) const { return inverse_[a]; }

 private:
  int q_ = 0;
  int bits_ = 0;
  unsigned char sum_[max_field_size][max_field_size] = {};
  unsigned char product_[max_field_size][max_field_size] = {};
  unsigned char negative_[max_field_size] = {};
  unsigned char inverse_[max_field_size] = {};
};

}  // namespace nbldpc
