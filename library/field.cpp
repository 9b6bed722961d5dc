// nbldpc::field: a handle on the core's shared field object of GF(q).
#include "nbldpc/field.h"

#include "gf/galois_field.h"
#include "library/library_state.h"

namespace nbldpc {

field::field(int q) : field(q, 0) {}

field::field(int q, int polynomial) : q_(q), core_(&detail::LibraryField(q, polynomial)) {
  bits_ = core_->log_2_q();
}

int field::polynomial() const {
  return core_->polynomial();
}

int field::add(int a, int b) const {
  return core_->Add(a, b);
}

int field::multiply(int a, int b) const {
  return core_->Multiply(a, b);
}

int field::negate(int a) const {
  return core_->Negate(a);
}

int field::inverse(int a) const {
  return a == 0 ? 0 : core_->inverse()[a].val;
}

}  // namespace nbldpc
