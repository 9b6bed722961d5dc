// nbldpc::field: the core's tables of GF(q), copied into the object.
#include "nbldpc/field.h"

#include "gf/gfq.h"
#include "library/library_state.h"
#include "nbldpc/error.h"

namespace nbldpc {

field::field(int q) : q_(q) {
  if (!detail::SupportedFieldSize(q)) {
    throw error("GF(" + std::to_string(q) +
                ") is not supported: the field size must be 2, 4, 8, 16, 32, 64 or a prime "
                "below 64");
  }
  const detail::field_session session(q);
  bits_ = (q & (q - 1)) == 0 ? GFq::log_2_q : 0;
  if (q == 2) {
    bits_ = 1;
  }
  for (int a = 0; a < q; ++a) {
    negative_[a] = static_cast<unsigned char>((-GFq(a)).val);
    inverse_[a] = static_cast<unsigned char>(a == 0 ? 0 : GFq::inverse[a].val);
    for (int b = 0; b < q; ++b) {
      sum_[a][b] = static_cast<unsigned char>((GFq(a) + GFq(b)).val);
      product_[a][b] = static_cast<unsigned char>((GFq(a) * GFq(b)).val);
    }
  }
}

}  // namespace nbldpc
