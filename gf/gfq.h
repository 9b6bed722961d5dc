// Elements of the finite field GF(q) and the class-wide field state.
// Table mode (q = 4, 8, 16, 32, 64): GF(2^m) from a primitive polynomial.
// Modulo mode (q = 2 and every q that is not a power of two): arithmetic mod q.
#pragma once

inline constexpr int MAX_Q = 64;

class GFq {
 public:
  GFq() = default;
  // Stores v unchanged, without reduction modulo q.
  explicit GFq(int v) : val(v) {}

  int val = 0;

  // Field state shared by every element; written only by Initialize.
  static int q;             // -1 before the first field
  static int log_2_q;       // m with 2^m = q, for powers of two
  static bool modulo_mode;  // true: arithmetic modulo q
  static bool q_is_prime;   // q counted as prime; always false in table mode
  static GFq alpha[MAX_Q];  // alpha[k] = k-th power of the primitive element
  static int log_alpha[MAX_Q];
  static GFq inverse[MAX_Q];  // inverse[i] for i = 1 .. q-1

  // Sets up the field of size p_q, or does nothing when p_q is the current q.
  // Ends the process on a q above MAX_Q or one that is neither a power of two
  // nor prime.
  static void Initialize(int p_q);
  // Fills alpha and log_alpha for degree m; called by Initialize only.
  static void GenerateAlphas(int m);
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
