// What the library shares across its objects today: the process-wide field
// tables and tie-breaking generator of the core, taken under one lock.
#pragma once

#include <mutex>

namespace nbldpc::detail {

// Holds the library's lock and makes GF(q) the core's current field for as
// long as it lives. q must be a size that nbldpc::field accepts.
class field_session {
 public:
  explicit field_session(int q);

 private:
  std::lock_guard<std::mutex> lock_;
};

// True for the sizes nbldpc::field accepts: 2^m for m = 1 .. 6 and the
// primes below max_field_size.
bool SupportedFieldSize(int q);

}  // namespace nbldpc::detail
