// The first pass of the hard decision, shared by the variable-node kernels and
// density evolution. In an unnamed namespace, like the kernels: every
// translation unit, each built for its own instruction set, keeps its own copy.
#pragma once

namespace {

// The first pass of the hard decision over q entries: the largest entry above
// -1.0 (NaN entries never count), how many entries equal it and the first of
// them. `ties` 0 means that no entry exceeds -1.0, where the decision depends
// on the previous one and is left to the serial pass.
// `Count` is any unsigned integer type that holds q.
template <class Count>
[[gnu::always_inline]] inline void RecordDecision(const double* m, int q, Count& ties,
                                                  Count& first) {
  double best = -1.0;
  int count = 0;
  int at = 0;
  for (int i = 0; i < q; ++i) {
    if (m[i] > best) {
      best = m[i];
      at = i;
      count = 1;
    } else if (m[i] == best) {
      ++count;
    }
  }
  const bool decided = best > -1.0;
  ties = static_cast<Count>(decided ? count : 0);
  first = static_cast<Count>(decided ? at : 0);
}

}  // namespace
