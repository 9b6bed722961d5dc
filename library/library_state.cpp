// The library's lock around the core's process-wide field tables.
#include "library/library_state.h"

#include "gf/gfq.h"
#include "nbldpc/field.h"

namespace nbldpc::detail {

namespace {

std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

field_session::field_session(int q) : lock_(LibraryMutex()) {
  GFq::Initialize(q);
}

bool SupportedFieldSize(int q) {
  if (q < 2 || q > max_field_size) {
    return false;
  }
  if ((q & (q - 1)) == 0) {
    return true;
  }
  return GFq::IsPrime(q);
}

}  // namespace nbldpc::detail
