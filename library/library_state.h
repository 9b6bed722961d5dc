// The field objects of the library: the sizes it accepts and the shared
// core field of each, refused with nbldpc::error instead of ending the
// process. Nothing here is mutable state of the library's own: every
// encoder and decoder holds its field and its generator.
#pragma once

class galois_field;

namespace nbldpc::detail {

// True for the sizes nbldpc::field accepts: 2^m for m = 1 .. 12 and the
// primes below max_field_size.
bool SupportedFieldSize(int q);

// The core's field of q elements over `polynomial` (0: the default one);
// throws nbldpc::error for a size that SupportedFieldSize refuses or a
// polynomial that is not primitive of degree m for q = 2^m.
const galois_field& LibraryField(int q, int polynomial = 0);

}  // namespace nbldpc::detail
