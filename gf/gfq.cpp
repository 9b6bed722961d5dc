// GF(q) arithmetic: the class-wide field state, its set-up and the element
// operators of table mode (GF(2^m)) and modulo mode (integers mod q).
#include "gf/gfq.h"

#include "common/fatal.h"

int GFq::q = -1;
int GFq::log_2_q = 0;
bool GFq::modulo_mode = false;
bool GFq::q_is_prime = false;
GFq GFq::alpha[MAX_Q];
int GFq::log_alpha[MAX_Q] = {};
GFq GFq::inverse[MAX_Q];

namespace {

// True when n > 2 and halving n reaches 2 without meeting an odd value.
bool IsPowerOfTwoAboveTwo(int n) {
  if (n <= 2) {
    return false;
  }
  while (n > 2) {
    if (n % 2 != 0) {
      return false;
    }
    n /= 2;
  }
  return true;
}

// Number of halvings that take the power of two n down to 1.
int Log2OfPowerOfTwo(int n) {
  int halvings = 0;
  while (n > 1) {
    n /= 2;
    ++halvings;
  }
  return halvings;
}

// Primitive polynomial of degree m as the integer whose bit k is the
// coefficient of x^k (x^m included), or 0 when no field of that degree is
// supported.
int PrimitivePolynomial(int m) {
  switch (m) {
    case 2:
      return 7;  // x^2 + x + 1
    case 3:
      return 11;  // x^3 + x + 1
    case 4:
      return 19;  // x^4 + x + 1
    case 5:
      return 37;  // x^5 + x^2 + 1
    case 6:
      return 67;  // x^6 + x + 1
    default:
      return 0;
  }
}

// Degree m of GF(2^m) for the table-mode sizes; Initialize admits no others.
int DegreeForSize(int size) {
  switch (size) {
    case 4:
      return 2;
    case 8:
      return 3;
    case 16:
      return 4;
    case 32:
      return 5;
    case 64:
      return 6;
    default:
      return 0;  // refused by GenerateAlphas
  }
}

// Exhaustive search with operator*, so a modulo-mode q that is not prime is
// refused at the first product.
void FillInverseTable() {
  for (int i = 1; i < GFq::q; ++i) {
    for (int j = 1; j < GFq::q; ++j) {
      if (GFq(i) * GFq(j) == GFq::One()) {
        GFq::inverse[i] = GFq(j);
      }
    }
  }
}

}  // namespace

void GFq::Initialize(int p_q) {
  if (p_q == q) {
    return;
  }
  if (p_q > MAX_Q) {
    Fail("GFq::Initialize: p_q exceeds MAX_Q\n");
  }
  q = p_q;
  if (IsPowerOfTwoAboveTwo(q)) {
    log_2_q = Log2OfPowerOfTwo(q);
    GenerateAlphas(DegreeForSize(q));
    q_is_prime = false;
    modulo_mode = false;
  } else {
    if (q == 2) {
      log_2_q = 1;
    }
    modulo_mode = true;
    q_is_prime = IsPrime(q);
  }
  FillInverseTable();
}

void GFq::GenerateAlphas(int m) {
  const int polynomial = PrimitivePolynomial(m);
  if (polynomial == 0) {
    Fail("GFq::GenerateAlphas: Unidentified Galois field\n");
  }
  int a = 1;
  for (int k = 0; k <= q - 2; ++k) {
    alpha[k] = GFq(a);
    a <<= 1;
    if (a & (1 << m)) {
      a ^= polynomial;
    }
  }
  for (int k = 0; k <= q - 2; ++k) {
    log_alpha[alpha[k].val] = k;
  }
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
