// The library's field sizes and their core field objects.
#include "library/library_state.h"

#include <string>

#include "gf/galois_field.h"
#include "gf/gfq.h"
#include "nbldpc/error.h"
#include "nbldpc/field.h"

namespace nbldpc::detail {

bool SupportedFieldSize(int q) {
  if (q < 2 || q > max_field_size) {
    return false;
  }
  if ((q & (q - 1)) == 0) {
    return true;
  }
  return GFq::IsPrime(q);
}

const galois_field& LibraryField(int q, int polynomial) {
  if (!SupportedFieldSize(q)) {
    throw error("GF(" + std::to_string(q) +
                ") is not supported: the field size must be 2^m (m = 1 .. 12) or a prime below " +
                std::to_string(max_field_size));
  }
  // GF(2) is excluded although 2 is a power of two: it is a prime field and takes no polynomial.
  const bool binary_extension = (q & (q - 1)) == 0 && q > 2;
  if (polynomial != 0) {
    int m = 0;
    // Finds the smallest m with 2^m >= q: 4 for q = 16. For a prime such as 7 the result 3 serves
    // only the message.
    while ((1 << m) < q) {
      ++m;
    }
    // For fields that are no binary extension, any nonzero polynomial is refused before
    // IsPrimitive is asked.
    if (!binary_extension || !galois_field::IsPrimitive(polynomial, m)) {
      throw error(std::to_string(polynomial) + " is not a primitive polynomial of degree " +
                  std::to_string(m) + " for GF(" + std::to_string(q) + ")");
    }
  }
  return galois_field::Get(q, polynomial);
}

}  // namespace nbldpc::detail
