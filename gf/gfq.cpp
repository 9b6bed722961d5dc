// GF(q) elements: the class-wide pointer to the current field object and the
// element operators of table mode (GF(2^m)) and modulo mode (integers mod q).
#include "gf/gfq.h"

#include "common/fatal.h"
#include "gf/galois_field.h"

const galois_field* GFq::field = nullptr;
int GFq::q = -1;
int GFq::log_2_q = 0;
int GFq::polynomial = 0;
bool GFq::modulo_mode = false;
bool GFq::q_is_prime = false;
const GFq* GFq::alpha = nullptr;
const int* GFq::log_alpha = nullptr;
const GFq* GFq::inverse = nullptr;

void GFq::Initialize(int p_q) {
  Initialize(p_q, 0);
}

void GFq::Initialize(int p_q, int field_polynomial) {
  const bool default_wanted = field_polynomial == 0;
  // A first call with -1 matches the starting q and does nothing.
  if (p_q == q && (field == nullptr || (default_wanted ? field->HasDefaultPolynomial()
                                                       : field_polynomial == polynomial))) {
    return;
  }
  if (p_q > MAX_Q) {
    Fail("GFq::Initialize: p_q exceeds MAX_Q\n");
  }
  MakeCurrent(galois_field::Get(p_q, field_polynomial));
}

void GFq::MakeCurrent(const galois_field& f) {
  field = &f;
  q = f.q();
  if (f.q() >= 2) {
    log_2_q = f.log_2_q() > 0 ? f.log_2_q() : log_2_q;
  }
  polynomial = f.polynomial();
  modulo_mode = f.modulo_mode();
  q_is_prime = f.q_is_prime();
  alpha = f.alpha();
  log_alpha = f.log_alpha();
  inverse = f.inverse();
}

bool GFq::IsPrime(int n) {
  if (n <= 2) {
    return true;
  }
  for (int d = 2; d < n; ++d) {
    if (n % d == 0) {
      return false;
    }
  }
  return true;
}

GFq GFq::One() {
  return modulo_mode ? GFq(1) : alpha[0];
}

GFq& GFq::operator+=(const GFq& other) {
  if (modulo_mode) {
    val = (val + other.val) % q;
  } else {
    val ^= other.val;
  }
  return *this;
}

GFq& GFq::operator*=(const GFq& other) {
  // A zero operand gives 0 in every mode, even where q is not prime.
  if (val == 0 || other.val == 0) {
    val = 0;
    return *this;
  }
  if (modulo_mode) {
    if (!q_is_prime) {
      Fail("GFq::operator*=: Invalid multiplication (q is not prime)\n");
    }
    val = (val * other.val) % q;
  } else {
    val = alpha[(log_alpha[val] + log_alpha[other.val]) % (q - 1)].val;
  }
  return *this;
}

GFq GFq::operator+(const GFq& other) const {
  GFq sum = *this;
  sum += other;
  return sum;
}

GFq GFq::operator*(const GFq& other) const {
  GFq product = *this;
  product *= other;
  return product;
}

GFq GFq::operator-() const {
  if (modulo_mode) {
    return GFq((q - val) % q);
  }
  return *this;
}
