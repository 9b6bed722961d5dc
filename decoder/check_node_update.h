// Check-node update: the leftbound message of every edge of a check node from
// the rightbound messages of all its other edges, in the Walsh-Hadamard domain
// with forward and backward running products. Included by each build of the
// sweep kernels (unnamed namespace: one copy per instruction set).
//
// For a node of degree d over GF(q), in this order:
//  1. permuted_j[i] = rightbound_j[i * h_j^-1], then transformed;
//  2. forward_0 = 1, forward_k = permuted_(k-1) * forward_(k-1);
//  3. backward_(d-1) = 1, backward_k = permuted_(k+1) * backward_(k+1);
//  4. result_j = backward_j * forward_j, transformed back; the index negation
//     that follows is the identity in GF(2^m);
//  5. leftbound_j[i] = result_j[i * h_j].
// Every product and butterfly is the one of that plain order, so the doubles
// are those of the plain order; the vector code only puts independent
// operations side by side.
#pragma once

#include "decoder/large_field_check_node.h"
#include "decoder/sweep_kernels.h"
#include "message/transform_kernel.h"

namespace {

// Registers of type V in a message of Q entries.
template <int Q, class V>
constexpr int RegistersOf = Q / LanesOf<V>;

// The four entries source[index[0 .. 3]] in one register. With AVX, each
// entry after the first is broadcast straight from memory and blended in,
// which keeps the shuffle units free for the transforms.
[[gnu::always_inline]] inline vec4 GatherFour(const double* source, const symbol_value* index) {
#if defined(__AVX__)
  unsigned long long packed;
  __builtin_memcpy(&packed, index, sizeof packed);
  __m256d x = _mm256_castpd128_pd256(_mm_load_sd(source + (packed & 0xffff)));
  x = _mm256_blend_pd(x, _mm256_broadcast_sd(source + ((packed >> 16) & 0xffff)), 0x2);
  x = _mm256_blend_pd(x, _mm256_broadcast_sd(source + ((packed >> 32) & 0xffff)), 0x4);
  x = _mm256_blend_pd(x, _mm256_broadcast_sd(source + (packed >> 48)), 0x8);
  return reinterpret_cast<vec4>(x);
#else
  return vec4{source[index[0]], source[index[1]], source[index[2]], source[index[3]]};
#endif
}

// The entries source[index[0 .. lanes-1]] in one register of type V.
template <class V>
[[gnu::always_inline]] inline V GatherLanes(const double* source, const symbol_value* index) {
  if constexpr (LanesOf<V> == 4) {
    return GatherFour(source, index);
  } else {
#if defined(__AVX512F__)
    return JoinHalves(GatherFour(source, index), GatherFour(source, index + 4));
#endif
  }
}

#if defined(__AVX512F__)
// The entries m[index[0 .. 7]] of a message of Q = 8 .. 64 entries held in
// Q / 8 wide registers `m`, picked out by permutes: from GF(16) on each
// permute takes entries from a pair of registers by the low four bits of the
// index, and the higher bits choose between the pairs.
template <int Q>
[[gnu::always_inline]] inline vec8 PermuteEight(const vec8* m, const symbol_value* index) {
  __m128i packed;
  __builtin_memcpy(&packed, index, sizeof packed);
  const __m512i at = _mm512_maskz_cvtepu16_epi64(0xff, packed);
  auto pair = [&m, at](int k) {
    return _mm512_permutex2var_pd(reinterpret_cast<__m512d>(m[k]), at,
                                  reinterpret_cast<__m512d>(m[k + 1]));
  };
  if constexpr (Q == 8) {
    return reinterpret_cast<vec8>(
        _mm512_maskz_permutexvar_pd(0xff, at, reinterpret_cast<__m512d>(m[0])));
  } else if constexpr (Q == 16) {
    return reinterpret_cast<vec8>(pair(0));
  } else {
    const __mmask8 second_pair = _mm512_test_epi64_mask(at, _mm512_set1_epi64(16));
    const __m512d low = _mm512_mask_blend_pd(second_pair, pair(0), pair(2));
    if constexpr (Q == 32) {
      return reinterpret_cast<vec8>(low);
    } else {
      const __mmask8 second_half = _mm512_test_epi64_mask(at, _mm512_set1_epi64(32));
      const __m512d high = _mm512_mask_blend_pd(second_pair, pair(4), pair(6));
      return reinterpret_cast<vec8>(_mm512_mask_blend_pd(second_half, low, high));
    }
  }
}

// The Q entries at `source` in Q / 8 wide registers.
template <int Q>
[[gnu::always_inline]] inline void LoadMessage(const double* source, vec8* m) {
#pragma GCC unroll 8
  for (int k = 0; k < Q / 8; ++k) {
    m[k] = LoadLanes<vec8>(source + 8 * k);
  }
}
#endif

// Every lane x.
template <class V>
[[gnu::always_inline]] inline V Splat(double x) {
  V v = {};
#pragma GCC unroll 8
  for (int l = 0; l < LanesOf<V>; ++l) {
    v[l] = x;
  }
  return v;
}

// Gathers source[row[p]] for the positions p < Q of the split layout into
// registers and transforms them; the result is turned back into the split
// layout, in which the products are formed and the backward transform starts
// with stages between registers.
template <int Q, class V>
[[gnu::always_inline]] inline void GatherAndTransform(const double* source, const symbol_value* row,
                                                      V* r) {
  constexpr int R = RegistersOf<Q, V>;
  if constexpr (LanesOf<V> == 8) {
#if defined(__AVX512F__)
    vec8 m[R];
    LoadMessage<Q>(source, m);
#pragma GCC unroll 8
    for (int k = 0; k < R; ++k) {
      r[k] = PermuteEight<Q>(m, row + 8 * k);
    }
#endif
  } else {
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      const symbol_value* index = row + LanesOf<V> * k;
      r[k] = GatherLanes<V>(source, index);
    }
  }
  TransformSplitToTurned<Q>(r);
  TurnBlocks<Q>(r);
}

template <int Q, class V>
[[gnu::always_inline]] inline void SetAllOnes(V* m) {
#pragma GCC unroll 16
  for (int k = 0; k < RegistersOf<Q, V>; ++k) {
    m[k] = Splat<V>(1.0);
  }
}

// target = factors * previous, entry by entry.
template <int Q, class V>
[[gnu::always_inline]] inline void MultiplyInto(const V* factors, const V* previous, V* target) {
#pragma GCC unroll 16
  for (int k = 0; k < RegistersOf<Q, V>; ++k) {
    target[k] = factors[k] * previous[k];
  }
}

// Transforms r back into `result`.
template <int Q, class V>
[[gnu::always_inline]] inline void TransformBackInto(V* r, V* result) {
  TransformSplitToTurned<Q>(r);
#pragma GCC unroll 16
  for (int k = 0; k < RegistersOf<Q, V>; ++k) {
    StoreVec(reinterpret_cast<double*>(result + k), r[k]);
  }
}

// Writes leftbound message p: entry i is the transformed entry at i * h_p.
template <int Q, bool Stream, class V>
[[gnu::always_inline]] inline void Scatter(const check_sweep_task& t, int p, const V* from) {
  const double* result = reinterpret_cast<const double*>(from);
  const symbol_value* row = t.scatter_rows + t.label[p] * Q;
  double* target = t.leftbound + static_cast<long long>(t.leftbound_position[p]) * Q;
  [[maybe_unused]] V m[LanesOf<V> == 8 ? RegistersOf<Q, V> : 1];
  if constexpr (LanesOf<V> == 8) {
#if defined(__AVX512F__)
    LoadMessage<Q>(result, m);
#endif
  }
#pragma GCC unroll 16
  for (int k = 0; k < RegistersOf<Q, V>; ++k) {
    const symbol_value* index = row + LanesOf<V> * k;
    V x;
    if constexpr (LanesOf<V> == 8) {
#if defined(__AVX512F__)
      x = PermuteEight<Q>(m, index);
#endif
    } else {
      x = GatherLanes<V>(result, index);
    }
    if constexpr (Stream) {
      StreamVec(target + LanesOf<V> * k, x);
    } else {
      StoreVec(target + LanesOf<V> * k, x);
    }
  }
}

template <int Q, class V>
[[gnu::always_inline]] inline void CopyRegisters(const V* from, V* to) {
#pragma GCC unroll 16
  for (int k = 0; k < RegistersOf<Q, V>; ++k) {
    to[k] = from[k];
  }
}

// One check node of degree d >= 1 over GF(Q), Q = 4 .. 64, in registers of
// type V; D > 0 fixes the degree at compile time (D = d), so that every loop
// over the edges unrolls. `scratch` holds 3 * d * Q + Q doubles, 64-byte
// aligned. The running products start from all ones, and a product with 1.0
// is the other factor exactly, so those products are not formed.
template <int Q, int D, bool Stream, class V>
void UpdateCheckNode(const check_sweep_task& t, int begin, int degree, double* scratch) {
  constexpr int R = RegistersOf<Q, V>;
  const int d = D > 0 ? D : degree;
  V* permuted = reinterpret_cast<V*>(scratch);
  V* forward = permuted + d * R;  // forward_k at forward + k * R, k >= 2
  V* result = forward + d * R;    // result_j at result + j * R
  V* backward = result + d * R;   // the running backward product
  for (int j = 0; j < d; ++j) {
    const int p = begin + j;
    V* r = permuted + j * R;
    V x[R];
    GatherAndTransform<Q>(t.rightbound + static_cast<long long>(p) * Q,
                          t.gather_rows + t.label[p] * Q, x);
    CopyRegisters<Q>(x, r);
    if (j >= 1 && j + 1 < d) {
      // forward_(j+1) = permuted_j * forward_j; forward_1 is permuted_0.
      const V* previous = j == 1 ? permuted : forward + j * R;
      MultiplyInto<Q>(x, previous, forward + (j + 1) * R);
    }
  }
  if (d == 1) {
    V r[R];
    SetAllOnes<Q>(r);
    TransformBackInto<Q>(r, result);
  } else {
    // Edge d-1: backward_(d-1) is all ones, the result is forward_(d-1).
    {
      V r[R];
      CopyRegisters<Q>(d - 1 == 1 ? permuted : forward + (d - 1) * R, r);
      TransformBackInto<Q>(r, result + (d - 1) * R);
    }
    // backward_(d-2) = permuted_(d-1).
    const V* running = permuted + (d - 1) * R;
    for (int j = d - 2; j >= 1; --j) {
      V r[R];
      MultiplyInto<Q>(running, j == 1 ? permuted : forward + j * R, r);
      MultiplyInto<Q>(permuted + j * R, running, backward);
      running = backward;
      TransformBackInto<Q>(r, result + j * R);
    }
    // Edge 0: forward_0 is all ones, the result is backward_0.
    V r[R];
    CopyRegisters<Q>(running, r);
    TransformBackInto<Q>(r, result);
  }
  // Scattered once all are stored, so that no load of a result waits on its
  // store.
  for (int j = d - 1; j >= 0; --j) {
    Scatter<Q, Stream>(t, begin + j, result + j * R);
  }
}

// The registers of the check-node update of GF(Q): eight doubles wide from
// GF(8) up where the build has AVX-512, else four.
template <int Q>
using CheckRegister = typename registers_of<WIDE_REGISTERS && Q >= 8>::type;

// GF(2): every label is 1, the transform is the single butterfly.
[[gnu::always_inline]] inline void UpdateCheckNodeOfTwo(const check_sweep_task& t, int begin, int d,
                                                        double* scratch) {
  double* permuted = scratch;
  double* forward = permuted + 2 * d;
  double* backward = forward + 2 * d;
  for (int j = 0; j < d; ++j) {
    const double* source = t.rightbound + 2LL * (begin + j);
    const symbol_value* row = t.gather_rows + t.label[begin + j] * 2;
    permuted[2 * j] = source[row[0]];
    permuted[2 * j + 1] = source[row[1]];
    TransformInPlace<2>(permuted + 2 * j);
  }
  forward[0] = forward[1] = 1.0;
  for (int k = 1; k < d; ++k) {
    for (int i = 0; i < 2; ++i) {
      forward[2 * k + i] = permuted[2 * (k - 1) + i] * forward[2 * (k - 1) + i];
    }
  }
  backward[2 * (d - 1)] = backward[2 * (d - 1) + 1] = 1.0;
  for (int k = d - 2; k >= 0; --k) {
    for (int i = 0; i < 2; ++i) {
      backward[2 * k + i] = permuted[2 * (k + 1) + i] * backward[2 * (k + 1) + i];
    }
  }
  for (int j = 0; j < d; ++j) {
    double result[2] = {backward[2 * j] * forward[2 * j], backward[2 * j + 1] * forward[2 * j + 1]};
    TransformInPlace<2>(result);
    const symbol_value* row = t.scatter_rows + t.label[begin + j] * 2;
    double* target = t.leftbound + 2LL * t.leftbound_position[begin + j];
    target[0] = result[row[0]];
    target[1] = result[row[1]];
  }
}

// Check nodes ahead whose scattered targets are asked for before they are
// written.
constexpr int PREFETCH_CHECKS = 3;

// Asks for the cache lines of the leftbound messages of check positions
// [begin, end), to be written; prefetching changes no value.
template <int Q>
[[gnu::always_inline]] inline void PrefetchTargets(const check_sweep_task& t, int begin, int end) {
  for (int p = begin; p < end; ++p) {
    const double* target = t.leftbound + static_cast<long long>(t.leftbound_position[p]) * Q;
    for (int k = 0; k < Q; k += 8) {
      __builtin_prefetch(target + k, 1);
    }
  }
}

// The task is copied into a local, so that its fields stay in registers.
template <int Q, bool Stream>
void CheckSweepOf(const check_sweep_task& task) {
  const check_sweep_task t = task;
  for (int c = t.first; c < t.end; ++c) {
    const int begin = t.check_start[c];
    const int d = t.check_start[c + 1] - begin;
    if (!Stream && t.prefetch && c + PREFETCH_CHECKS < t.end) {
      PrefetchTargets<Q>(t, t.check_start[c + PREFETCH_CHECKS],
                         t.check_start[c + PREFETCH_CHECKS + 1]);
    }
    if (Q >= 16 && t.prefetch && c + 1 < t.end) {
      // The next node's rightbound messages follow this node's; small ones
      // the processor fetches ahead by itself.
      const double* next = t.rightbound + static_cast<long long>(t.check_start[c + 1]) * Q;
      const double* end = t.rightbound + static_cast<long long>(t.check_start[c + 2]) * Q;
      for (const double* p = next; p < end; p += 8) {
        __builtin_prefetch(p);
      }
    }
    if (d == 0) {
      continue;  // a check node without edges takes no part in decoding
    }
    if constexpr (Q == 2) {
      UpdateCheckNodeOfTwo(t, begin, d, t.scratch);
    } else {
      switch (d) {
        case 3:
          UpdateCheckNode<Q, 3, Stream, CheckRegister<Q>>(t, begin, d, t.scratch);
          break;
        case 4:
          UpdateCheckNode<Q, 4, Stream, CheckRegister<Q>>(t, begin, d, t.scratch);
          break;
        case 5:
          UpdateCheckNode<Q, 5, Stream, CheckRegister<Q>>(t, begin, d, t.scratch);
          break;
        case 6:
          UpdateCheckNode<Q, 6, Stream, CheckRegister<Q>>(t, begin, d, t.scratch);
          break;
        case 7:
          UpdateCheckNode<Q, 7, Stream, CheckRegister<Q>>(t, begin, d, t.scratch);
          break;
        case 8:
          UpdateCheckNode<Q, 8, Stream, CheckRegister<Q>>(t, begin, d, t.scratch);
          break;
        default:
          UpdateCheckNode<Q, 0, Stream, CheckRegister<Q>>(t, begin, d, t.scratch);
          break;
      }
    }
  }
  if constexpr (Stream) {
    FenceStreams();
  }
}

// Which copy of the sweep: by whether to write past the cache.
template <int Q>
void CheckSweepOf(const check_sweep_task& task) {
  if (task.stream) {
    CheckSweepOf<Q, true>(task);
  } else {
    CheckSweepOf<Q, false>(task);
  }
}

// Fields without the transform (odd prime q) leave every leftbound unwritten.
[[gnu::always_inline]] inline void CheckSweepAnyField(const check_sweep_task& t) {
  switch (t.q) {
    case 2:
      return CheckSweepOf<2>(t);
    case 4:
      return CheckSweepOf<4>(t);
    case 8:
      return CheckSweepOf<8>(t);
    case 16:
      return CheckSweepOf<16>(t);
    case 32:
      return CheckSweepOf<32>(t);
    case 64:
      return CheckSweepOf<64>(t);
    default:
      if (t.q > LARGEST_REGISTER_Q && (t.q & (t.q - 1)) == 0) {
        return CheckSweepLargeField(t);
      }
      return;
  }
}

}  // namespace
