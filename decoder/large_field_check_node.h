// Check-node update for the fields above LARGEST_REGISTER_Q (GF(128) to
// GF(4096)), whose messages are too large for registers: each message is
// re-indexed through the power and logarithm tables and transformed in
// memory. Included by each build of the sweep kernels (unnamed namespace: one
// copy per instruction set).
//
// The same plain order as the smaller fields: permuted_j[i] =
// rightbound_j[i * h_j^-1], transformed; forward_0 = 1 and forward_k =
// permuted_(k-1) * forward_(k-1); backward_(d-1) = 1 and backward_k =
// permuted_(k+1) * backward_(k+1); result_j = backward_j * forward_j,
// transformed back; leftbound_j[i] = result_j[i * h_j]. The transform takes
// its stages 0 .. m-1 in increasing order for every entry, as message::DFT2
// does, so every build gives the same doubles.
#pragma once

#include "decoder/sweep_kernels.h"
#include "message/transform_kernel.h"

namespace {

// Stages 2 .. m-1 of the in-place unscaled Walsh-Hadamard transform of q >=
// 16 entries at x, stages 0 and 1 having been taken inside each vector: two
// stages at a time (entries d, 2d apart: the butterflies of stage s on
// (0, d) and (2d, 3d), then those of stage s + 1 on (0, 2d) and (d, 3d)),
// and a last single stage when m is odd. Every entry sees the butterflies of
// the stages in increasing order.
[[gnu::always_inline]] inline void TransformStagesFromTwo(double* x, int q) {
  int distance = 4;
  for (; 2 * distance < q; distance *= 4) {
    for (int block = 0; block < q; block += 4 * distance) {
      for (int k = block; k < block + distance; k += 4) {
        const vec4 a = LoadVec(x + k);
        const vec4 b = LoadVec(x + k + distance);
        const vec4 c = LoadVec(x + k + 2 * distance);
        const vec4 e = LoadVec(x + k + 3 * distance);
        const vec4 ab_sum = a + b;
        const vec4 ab_difference = a - b;
        const vec4 ce_sum = c + e;
        const vec4 ce_difference = c - e;
        StoreVec(x + k, ab_sum + ce_sum);
        StoreVec(x + k + 2 * distance, ab_sum - ce_sum);
        StoreVec(x + k + distance, ab_difference + ce_difference);
        StoreVec(x + k + 3 * distance, ab_difference - ce_difference);
      }
    }
  }
  if (distance < q) {
    for (int k = 0; k < distance; k += 4) {
      const vec4 u = LoadVec(x + k);
      const vec4 v = LoadVec(x + k + distance);
      StoreVec(x + k, u + v);
      StoreVec(x + k + distance, u - v);
    }
  }
}

// Stages 0 and 1 of four entries, inside their vector.
[[gnu::always_inline]] inline vec4 FirstStages(vec4 r) {
  return LaneStage1(LaneStage0(r));
}

// The whole transform of q >= 16 entries at x, in place.
[[gnu::always_inline]] inline void TransformInMemory(double* x, int q) {
  for (int k = 0; k < q; k += 4) {
    StoreVec(x + k, FirstStages(LoadVec(x + k)));
  }
  TransformStagesFromTwo(x, q);
}

// The entry of `source` at i * alpha^shift for i = 4k .. 4k+3 (i >= 1: alpha^
// (log i + shift)), as one vector.
[[gnu::always_inline]] inline vec4 ShiftedFour(const check_sweep_task& t, const double* source,
                                               int k, int shift) {
  const symbol_value* at = t.power + shift;
  const symbol_value* log = t.logarithm + 4 * k;
  return vec4{source[at[log[0]]], source[at[log[1]]], source[at[log[2]]], source[at[log[3]]]};
}

// The entries source[index[0 .. 3]] as one vector.
[[gnu::always_inline]] inline vec4 IndexedFour(const double* source, const symbol_value* index) {
  return vec4{source[index[0]], source[index[1]], source[index[2]], source[index[3]]};
}

// target[y] = source[y * h^-1] for label h of logarithm lh, written in order
// (y = alpha^k takes the entry at alpha^(k - lh)) and transformed; through
// the label's row of gather indices where the task has them.
[[gnu::always_inline]] inline void GatherAndTransform(const check_sweep_task& t,
                                                      const double* source, int h, int lh,
                                                      double* target) {
  if (t.gather_rows != nullptr) {
    const symbol_value* row = t.gather_rows + static_cast<long long>(h) * t.q;
    for (int k = 0; k < t.q / 4; ++k) {
      StoreVec(target + 4 * k, FirstStages(IndexedFour(source, row + 4 * k)));
    }
    TransformStagesFromTwo(target, t.q);
    return;
  }
  const int shift = t.q - 1 - lh;
  const symbol_value* at = t.power + shift;
  const vec4 first{source[0], source[at[t.logarithm[1]]], source[at[t.logarithm[2]]],
                   source[at[t.logarithm[3]]]};
  StoreVec(target, FirstStages(first));
  for (int k = 1; k < t.q / 4; ++k) {
    StoreVec(target + 4 * k, FirstStages(ShiftedFour(t, source, k, shift)));
  }
  TransformStagesFromTwo(target, t.q);
}

// target[i] = source[i * h], written in order (past the cache when
// `Stream`): i = alpha^k takes the entry at alpha^(k + lh).
template <bool Stream>
[[gnu::always_inline]] inline void ScatterByLabel(const check_sweep_task& t, const double* source,
                                                  int h, int lh, double* target) {
  if (t.scatter_rows != nullptr) {
    const symbol_value* row = t.scatter_rows + static_cast<long long>(h) * t.q;
    for (int k = 0; k < t.q / 4; ++k) {
      const vec4 x = IndexedFour(source, row + 4 * k);
      if constexpr (Stream) {
        StreamVec(target + 4 * k, x);
      } else {
        StoreVec(target + 4 * k, x);
      }
    }
    return;
  }
  const symbol_value* at = t.power + lh;
  vec4 first{source[0], source[at[t.logarithm[1]]], source[at[t.logarithm[2]]],
             source[at[t.logarithm[3]]]};
  for (int k = 0; k < t.q / 4; ++k) {
    const vec4 x = k == 0 ? first : ShiftedFour(t, source, k, lh);
    if constexpr (Stream) {
      StreamVec(target + 4 * k, x);
    } else {
      StoreVec(target + 4 * k, x);
    }
  }
}

// target = a * b, entry by entry.
[[gnu::always_inline]] inline void MultiplyEntries(const double* a, const double* b, double* target,
                                                   int q) {
  for (int k = 0; k < q; k += 4) {
    StoreVec(target + k, LoadVec(a + k) * LoadVec(b + k));
  }
}

[[gnu::always_inline]] inline void CopyEntries(const double* from, double* to, int q) {
  for (int k = 0; k < q; k += 4) {
    StoreVec(to + k, LoadVec(from + k));
  }
}

// Transforms `result` back and writes it as the leftbound message of check
// position p.
template <bool Stream>
[[gnu::always_inline]] inline void FinishEdge(const check_sweep_task& t, int p, double* result) {
  TransformInMemory(result, t.q);
  double* target = t.leftbound + static_cast<long long>(t.leftbound_position[p]) * t.q;
  ScatterByLabel<Stream>(t, result, t.label[p], t.logarithm[t.label[p]], target);
}

// One check node of degree d >= 1. Scratch: d permuted messages, d forward
// products, the running backward product and one result, 32-byte aligned.
// A product with the all-ones start is the other factor exactly, so it is
// not formed.
template <bool Stream>
void UpdateLargeFieldCheckNode(const check_sweep_task& t, int begin, int d) {
  const int q = t.q;
  double* permuted = t.scratch;
  double* forward = permuted + static_cast<long long>(d) * q;  // forward_k, k >= 1
  double* backward = forward + static_cast<long long>(d) * q;
  double* result = backward + q;
  for (int j = 0; j < d; ++j) {
    const int p = begin + j;
    double* m = permuted + static_cast<long long>(j) * q;
    GatherAndTransform(t, t.rightbound + static_cast<long long>(p) * q, t.label[p],
                       t.logarithm[t.label[p]], m);
  }
  if (d == 1) {
    for (int k = 0; k < q; ++k) {
      result[k] = 1.0;
    }
    FinishEdge<Stream>(t, begin, result);
    return;
  }
  // forward_1 = permuted_0; forward_k = permuted_(k-1) * forward_(k-1).
  CopyEntries(permuted, forward + q, q);
  for (int k = 2; k < d; ++k) {
    MultiplyEntries(permuted + static_cast<long long>(k - 1) * q,
                    forward + static_cast<long long>(k - 1) * q,
                    forward + static_cast<long long>(k) * q, q);
  }
  // Edge d-1: backward_(d-1) is all ones, the result is forward_(d-1).
  CopyEntries(forward + static_cast<long long>(d - 1) * q, result, q);
  FinishEdge<Stream>(t, begin + d - 1, result);
  // backward_(d-2) = permuted_(d-1).
  CopyEntries(permuted + static_cast<long long>(d - 1) * q, backward, q);
  for (int j = d - 2; j >= 1; --j) {
    MultiplyEntries(backward, forward + static_cast<long long>(j) * q, result, q);
    FinishEdge<Stream>(t, begin + j, result);
    MultiplyEntries(permuted + static_cast<long long>(j) * q, backward, backward, q);
  }
  // Edge 0: forward_0 is all ones, the result is backward_0.
  CopyEntries(backward, result, q);
  FinishEdge<Stream>(t, begin, result);
}

// Asks for the lines of the positions [begin, end): their rightbound messages
// to be read, and, unless written past the cache, their leftbound targets to
// be written. Prefetching changes no value.
template <bool Stream>
[[gnu::always_inline]] inline void PrefetchNode(const check_sweep_task& t, int begin, int end) {
  const double* first = t.rightbound + static_cast<long long>(begin) * t.q;
  const double* last = t.rightbound + static_cast<long long>(end) * t.q;
  for (const double* p = first; p < last; p += 8) {
    __builtin_prefetch(p);
  }
  if constexpr (!Stream) {
    for (int p = begin; p < end; ++p) {
      const double* target = t.leftbound + static_cast<long long>(t.leftbound_position[p]) * t.q;
      for (int k = 0; k < t.q; k += 8) {
        __builtin_prefetch(target + k, 1);
      }
    }
  }
}

template <bool Stream>
void CheckSweepLargeFieldOf(const check_sweep_task& t) {
  for (int c = t.first; c < t.end; ++c) {
    const int begin = t.check_start[c];
    const int d = t.check_start[c + 1] - begin;
    if (c + 1 < t.end) {
      PrefetchNode<Stream>(t, t.check_start[c + 1], t.check_start[c + 2]);
    }
    if (d > 0) {
      UpdateLargeFieldCheckNode<Stream>(t, begin, d);
    }
  }
  if constexpr (Stream) {
    FenceStreams();
  }
}

inline void CheckSweepLargeField(const check_sweep_task& t) {
  if (t.stream) {
    CheckSweepLargeFieldOf<true>(t);
  } else {
    CheckSweepLargeFieldOf<false>(t);
  }
}

}  // namespace
