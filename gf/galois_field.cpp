// Building the field objects: the registry that keeps one object per size and
// polynomial, the power and logarithm tables of GF(2^m) and the inverse table.
#include "gf/galois_field.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/fatal.h"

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

// x times a modulo the polynomial of degree m.
int TimesX(int a, int polynomial, int m) {
  a <<= 1;
  if (a & (1 << m)) {
    a ^= polynomial;
  }
  return a;
}

}  // namespace

int galois_field::DefaultPolynomial(int m) {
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
    case 7:
      return 137;  // x^7 + x^3 + 1
    case 8:
      return 285;  // x^8 + x^4 + x^3 + x^2 + 1
    case 9:
      return 529;  // x^9 + x^4 + 1
    case 10:
      return 1033;  // x^10 + x^3 + 1
    case 11:
      return 2053;  // x^11 + x^2 + 1
    case 12:
      return 4621;  // x^12 + x^9 + x^3 + x^2 + 1
    default:
      return 0;
  }
}

bool galois_field::IsPrimitive(int polynomial, int m) {
  if (m < 1 || m > MAX_FIELD_DEGREE || polynomial >> m != 1) {
    return false;
  }
  // x has order 2^m - 1 exactly when its powers meet 1 again first there.
  const int order = (1 << m) - 1;
  int a = 1;
  for (int k = 1; k <= order; ++k) {
    a = TimesX(a, polynomial, m);
    if (a == 1) {
      return k == order;
    }
  }
  return false;
}

const galois_field& galois_field::Get(int q, int polynomial) {
  static std::mutex guard;
  static std::map<std::pair<int, int>, std::unique_ptr<const galois_field>> built;
  if (q > MAX_Q) {
    Fail("GFq::Initialize: p_q exceeds MAX_Q\n");
  }
  if (IsPowerOfTwoAboveTwo(q) && polynomial == 0) {
    polynomial = DefaultPolynomial(Log2OfPowerOfTwo(q));
  }
  if (!IsPowerOfTwoAboveTwo(q)) {
    polynomial = 0;
  }
  const std::lock_guard<std::mutex> lock(guard);
  std::unique_ptr<const galois_field>& slot = built[{q, polynomial}];
  if (slot == nullptr) {
    slot.reset(new galois_field(q, polynomial));
  }
  return *slot;
}

const galois_field& galois_field::Current(int q) {
  if (GFq::field != nullptr && GFq::q == q) {
    return *GFq::field;
  }
  return Get(q);
}

galois_field::galois_field(int q, int polynomial) : q_(q), polynomial_(polynomial) {
  const int entries = q > 0 ? q : 0;
  alpha_.assign(static_cast<std::size_t>(entries), GFq(0));
  log_alpha_.assign(static_cast<std::size_t>(entries), 0);
  inverse_.assign(static_cast<std::size_t>(entries), GFq(0));
  if (IsPowerOfTwoAboveTwo(q)) {
    log_2_q_ = Log2OfPowerOfTwo(q);
    if (!IsPrimitive(polynomial, log_2_q_)) {
      Fail("GFq::Initialize: ", polynomial, " is not a primitive polynomial of degree ", log_2_q_,
           "\n");
    }
    BuildPowerTables();
  } else {
    log_2_q_ = q == 2 ? 1 : 0;
    if (q == 2) {
      alpha_[0] = GFq(1);  // the one power of GF(2)
    }
    modulo_mode_ = true;
    q_is_prime_ = GFq::IsPrime(q);
  }
  BuildInverseTable();
}

bool galois_field::HasDefaultPolynomial() const {
  return modulo_mode_ || polynomial_ == DefaultPolynomial(log_2_q_);
}

void galois_field::BuildPowerTables() {
  int a = 1;
  for (int k = 0; k <= q_ - 2; ++k) {
    alpha_[k] = GFq(a);
    log_alpha_[a] = k;
    a = TimesX(a, polynomial_, log_2_q_);
  }
}

// Table mode: the inverse of alpha^k is alpha^(q-1-k). Modulo mode: an
// exhaustive search, which refuses a q that is not prime at the first product
// of two non-zero elements.
void galois_field::BuildInverseTable() {
  if (!modulo_mode_) {
    for (int k = 0; k <= q_ - 2; ++k) {
      inverse_[alpha_[k].val] = alpha_[(q_ - 1 - k) % (q_ - 1)];
    }
    return;
  }
  for (int i = 1; i < q_; ++i) {
    for (int j = 1; j < q_; ++j) {
      if (Multiply(i, j) == 1) {
        inverse_[i] = GFq(j);
        break;
      }
    }
  }
}

int galois_field::Add(int a, int b) const {
  return modulo_mode_ ? (a + b) % q_ : a ^ b;
}

int galois_field::Multiply(int a, int b) const {
  if (a == 0 || b == 0) {
    return 0;
  }
  if (modulo_mode_) {
    if (!q_is_prime_) {
      Fail("GFq::operator*=: Invalid multiplication (q is not prime)\n");
    }
    return a * b % q_;
  }
  return alpha_[(log_alpha_[a] + log_alpha_[b]) % (q_ - 1)].val;
}
