// The growable array of doubles that carries channel inputs and outputs from
// run to run, reallocated only when the number of values changes.
#include "channel/real_vector.h"

#include <new>

#include "common/fatal.h"

real_vector::~real_vector() {
  Release();
}

void real_vector::Resize(int n) {
  if (count == n) {
    return;
  }
  Release();
  if (n > 0) {
    elements = new (std::nothrow) double[n];
    if (elements == nullptr) {
      FailAllocation();
    }
    count = n;
  }
}

void real_vector::Release() {
  delete[] elements;
  elements = nullptr;
  count = 0;
}
