// The one Walsh-Hadamard transform kernel of the system, shared by
// message::DFT2 and the check-node update. Each translation unit that includes
// it gets its own copy (unnamed namespace), compiled for that unit's
// instruction set; every entry sees the same additions and subtractions in the
// same stage order in every copy, so every build gives the same doubles.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Four doubles side by side: four independent butterflies per instruction.
typedef double vec4 __attribute__((vector_size(32)));
typedef std::int64_t lane_index __attribute__((vector_size(32)));

[[gnu::always_inline]] inline vec4 LoadVec(const double* p) {
  vec4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void StoreVec(double* p, vec4 v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Stores v at 32-byte aligned p without first reading p's cache line
// (non-temporal), where the target supports it. The values are the same
// either way; only the cache sees a difference.
[[gnu::always_inline]] inline void StreamVec(double* p, vec4 v) {
#if defined(__AVX__)
  _mm256_stream_pd(p, reinterpret_cast<__m256d>(v));
#elif defined(__SSE2__)
  _mm_stream_pd(p, __m128d{v[0], v[1]});
  _mm_stream_pd(p + 2, __m128d{v[2], v[3]});
#else
  StoreVec(p, v);
#endif
}

// Orders the non-temporal stores before every later store, so that whoever
// synchronises with this thread afterwards sees them.
[[gnu::always_inline]] inline void FenceStreams() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// Doubles per register of type V.
template <class V>
constexpr int LanesOf = static_cast<int>(sizeof(V) / sizeof(double));

// One register of type V from the doubles at p.
template <class V>
[[gnu::always_inline]] inline V LoadLanes(const double* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline vec4 Broadcast(double x) {
  return vec4{x, x, x, x};
}

// Stage 0 inside one register: pairs of lanes (0, 1) and (2, 3). With t the
// pair-swapped register, lane 0 takes r0 + r1 and lane 1 takes t1 - r1 =
// r0 - r1: exactly the butterfly's u + v and u - v.
[[gnu::always_inline]] inline vec4 LaneStage0(vec4 r) {
  const vec4 t = __builtin_shufflevector(r, r, 1, 0, 3, 2);
  return __builtin_shufflevector(r + t, t - r, 0, 5, 2, 7);
}

// Stage 1 inside one register: pairs of lanes (0, 2) and (1, 3).
[[gnu::always_inline]] inline vec4 LaneStage1(vec4 r) {
  const vec4 t = __builtin_shufflevector(r, r, 2, 3, 0, 1);
  return __builtin_shufflevector(r + t, t - r, 0, 1, 6, 7);
}

// The transform of Q = 4 * R entries held in R registers, entry 4k + l in lane
// l of register k. Stages 0 and 1 run inside each register; stage s >= 2 is a
// plain add and subtract between registers 2^(s-2) apart. The stages go depth
// first: each half is transformed through all its stages before the stage
// that joins the halves, so a half's registers stay in the processor's
// registers. Every entry still passes its stages in increasing order.
template <int R>
[[gnu::always_inline]] inline void TransformRegisters(vec4* r) {
  if constexpr (R == 1) {
    r[0] = LaneStage1(LaneStage0(r[0]));
  } else {
    constexpr int half = R / 2;
    TransformRegisters<half>(r);
    TransformRegisters<half>(r + half);
#pragma GCC unroll 16
    for (int k = 0; k < half; ++k) {
      const vec4 u = r[k];
      const vec4 v = r[k + half];
      r[k] = u + v;
      r[k + half] = u - v;
    }
  }
}

// The butterfly between every pair of the `Count` registers `Distance`
// apart, in blocks of 2 * Distance.
template <int Count, int Distance, class V>
[[gnu::always_inline]] inline void ButterfliesApart(V* r) {
#pragma GCC unroll 16
  for (int block = 0; block < Count; block += 2 * Distance) {
#pragma GCC unroll 16
    for (int k = block; k < block + Distance; ++k) {
      const V u = r[k];
      const V v = r[k + Distance];
      r[k] = u + v;
      r[k + Distance] = u - v;
    }
  }
}

// One stage on register-index bit `Bit`: the butterfly between every pair of
// registers 2^Bit apart.
template <int R, int Bit>
[[gnu::always_inline]] inline void RegisterStage(vec4* r) {
  ButterfliesApart<R, 1 << Bit>(r);
}

// Turns four registers so that lane l of register k takes lane k of register l.
[[gnu::always_inline]] inline void TransposeFour(vec4& a, vec4& b, vec4& c, vec4& d) {
  const vec4 t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
  const vec4 t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const vec4 t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
  const vec4 t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Two more register layouts for the check-node update, Q = 2^m >= 16 entries
// in R = Q / 4 registers; only positions change, never a butterfly's operands
// or order.
//  - split: the lanes hold index bits m-2 and m-1, the register number holds
//    bits 0 .. m-3, so that stages 0 .. m-3 are all between registers;
//  - turned: the lanes hold bits 0 and 1; register bits 0 and 1 hold index
//    bits m-2 and m-1, register bits 2 .. hold index bits 2 .. m-3.
// Below 16 entries both are the natural layout.
// The entry held at `position` of the split layout of q entries.
constexpr int SplitEntry(int q, int position) {
  return q < 16 ? position : position / 4 + (position % 4) * (q / 4);
}

// The position of `entry` in the turned layout of q entries.
constexpr int TurnedPosition(int q, int entry) {
  if (q < 16) {
    return entry;
  }
  const int registers = q / 4;
  const int high = entry / registers;                     // bits m-2 and m-1
  const int middle = (entry >> 2) & (registers / 4 - 1);  // bits 2 .. m-3
  return 4 * (high | middle << 2) + (entry & 3);
}

template <int R, int First, int Last>
[[gnu::always_inline]] inline void RegisterStages(vec4* r) {
  if constexpr (First <= Last) {
    RegisterStage<R, First>(r);
    RegisterStages<R, First + 1, Last>(r);
  }
}

// The transform of a message in the split layout; the result is in the turned
// layout. Stages 0 .. m-3 run between registers, the blocks of four registers
// are turned, and stages m-2 and m-1 run between registers too.
template <int Q>
[[gnu::always_inline]] inline void TransformSplitToTurned(vec4* r) {
  constexpr int R = Q / 4;
  if constexpr (Q < 16) {
    TransformRegisters<R>(r);
  } else {
    constexpr int m = __builtin_ctz(Q);
    RegisterStages<R, 0, m - 3>(r);
#pragma GCC unroll 16
    for (int k = 0; k < R; k += 4) {
      TransposeFour(r[k], r[k + 1], r[k + 2], r[k + 3]);
    }
    RegisterStage<R, 0>(r);
    RegisterStage<R, 1>(r);
  }
}

// Turns the blocks of four registers: the turned layout becomes the split
// layout again (and the split layout the turned one). No value changes.
template <int Q>
[[gnu::always_inline]] inline void TurnBlocks(vec4* r) {
  if constexpr (Q >= 16) {
#pragma GCC unroll 16
    for (int k = 0; k < Q / 4; k += 4) {
      TransposeFour(r[k], r[k + 1], r[k + 2], r[k + 3]);
    }
  }
}

// The transform of a message in the turned layout, in place: stages 0 and 1
// inside the registers, then the register stages in the order of the index
// bits they hold.
template <int Q>
[[gnu::always_inline]] inline void TransformTurned(vec4* r) {
  constexpr int R = Q / 4;
  if constexpr (Q < 16) {
    TransformRegisters<R>(r);
  } else {
    constexpr int m = __builtin_ctz(Q);
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      r[k] = LaneStage1(LaneStage0(r[k]));
    }
    RegisterStages<R, 2, m - 3>(r);
    RegisterStage<R, 0>(r);
    RegisterStage<R, 1>(r);
  }
}

// Whether this build has registers of eight doubles for the messages.
#if defined(__AVX512F__)
constexpr bool WIDE_REGISTERS = true;
#else
constexpr bool WIDE_REGISTERS = false;
#endif

// The registers of a build: vec8 where `Wide` and the build has them (below),
// else vec4.
template <bool Wide>
struct registers_of {
  using type = vec4;
};

#if defined(__AVX512F__)
// Eight doubles side by side, for processors with AVX-512: wide register w
// holds the four-double registers 2w (low half) and 2w + 1 (high half) of the
// layouts above, so a message has the same layout in memory either way and
// every butterfly keeps its operands.
typedef double vec8 __attribute__((vector_size(64)));
typedef std::int64_t wide_lane_index __attribute__((vector_size(64)));

[[gnu::always_inline]] inline void StoreVec(double* p, vec8 v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// As StreamVec, in two halves, so that 32-byte alignment is enough as for
// the other builds.
[[gnu::always_inline]] inline void StreamVec(double* p, vec8 v) {
  StreamVec(p, __builtin_shufflevector(v, v, 0, 1, 2, 3));
  StreamVec(p + 4, __builtin_shufflevector(v, v, 4, 5, 6, 7));
}

template <>
struct registers_of<true> {
  using type = vec8;
};

[[gnu::always_inline]] inline vec8 BroadcastWide(double x) {
  return vec8{x, x, x, x, x, x, x, x};
}

[[gnu::always_inline]] inline vec8 JoinHalves(vec4 low, vec4 high) {
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The butterflies between the two halves of a wide register: lanes l and
// l + 4 take u + v and u - v, as LaneStage0 does for pairs of lanes.
[[gnu::always_inline]] inline vec8 HalfStage(vec8 r) {
  const vec8 t = __builtin_shufflevector(r, r, 4, 5, 6, 7, 0, 1, 2, 3);
  const __m512d sum = reinterpret_cast<__m512d>(r + t);
  return reinterpret_cast<vec8>(
      _mm512_mask_sub_pd(sum, 0xf0, reinterpret_cast<__m512d>(t), reinterpret_cast<__m512d>(r)));
}

// RegisterStage on wide registers: bit 0 of the four-double register index is
// the half, the higher bits are the wide register index.
template <int R, int Bit>
[[gnu::always_inline]] inline void RegisterStage(vec8* r) {
  constexpr int W = R / 2;
  if constexpr (Bit == 0) {
#pragma GCC unroll 16
    for (int k = 0; k < W; ++k) {
      r[k] = HalfStage(r[k]);
    }
  } else {
    ButterfliesApart<W, 1 << (Bit - 1)>(r);
  }
}

template <int R, int First, int Last>
[[gnu::always_inline]] inline void RegisterStages(vec8* r) {
  if constexpr (First <= Last) {
    RegisterStage<R, First>(r);
    RegisterStages<R, First + 1, Last>(r);
  }
}

// TransposeFour on the four four-double registers held by two wide ones.
[[gnu::always_inline]] inline void TransposeFour(vec8& low, vec8& high) {
  const __m512d a = reinterpret_cast<__m512d>(low);
  const __m512d b = reinterpret_cast<__m512d>(high);
  const __m512i first = _mm512_setr_epi64(0, 4, 8, 12, 1, 5, 9, 13);
  const __m512i second = _mm512_setr_epi64(2, 6, 10, 14, 3, 7, 11, 15);
  low = reinterpret_cast<vec8>(_mm512_permutex2var_pd(a, first, b));
  high = reinterpret_cast<vec8>(_mm512_permutex2var_pd(a, second, b));
}

// LaneStage0 and LaneStage1 in both halves of a wide register.
[[gnu::always_inline]] inline vec8 LaneStage0(vec8 r) {
  const vec8 t = __builtin_shufflevector(r, r, 1, 0, 3, 2, 5, 4, 7, 6);
  return __builtin_shufflevector(r + t, t - r, 0, 9, 2, 11, 4, 13, 6, 15);
}

[[gnu::always_inline]] inline vec8 LaneStage1(vec8 r) {
  const vec8 t = __builtin_shufflevector(r, r, 2, 3, 0, 1, 6, 7, 4, 5);
  return __builtin_shufflevector(r + t, t - r, 0, 1, 10, 11, 4, 5, 14, 15);
}

// TransformSplitToTurned on wide registers, Q >= 8; below 16 entries both
// layouts are the natural one, and GF(8) is TransformRegisters<2> in one
// wide register.
template <int Q>
[[gnu::always_inline]] inline void TransformSplitToTurned(vec8* r) {
  static_assert(Q >= 8);
  if constexpr (Q == 8) {
    r[0] = HalfStage(LaneStage1(LaneStage0(r[0])));
  } else {
    constexpr int R = Q / 4;
    constexpr int m = __builtin_ctz(Q);
    RegisterStages<R, 0, m - 3>(r);
#pragma GCC unroll 16
    for (int k = 0; k < R / 2; k += 2) {
      TransposeFour(r[k], r[k + 1]);
    }
    RegisterStage<R, 0>(r);
    RegisterStage<R, 1>(r);
  }
}

// TurnBlocks on wide registers, Q >= 8 (nothing to turn below 16 entries).
template <int Q>
[[gnu::always_inline]] inline void TurnBlocks(vec8* r) {
  static_assert(Q >= 8);
#pragma GCC unroll 16
  for (int k = 0; Q >= 16 && k < Q / 8; k += 2) {
    TransposeFour(r[k], r[k + 1]);
  }
}
#endif

// In place on x[0 .. Q-1], Q a power of two from 2 to 64.
template <int Q>
[[gnu::always_inline]] inline void TransformInPlace(double* x) {
  if constexpr (Q == 2) {
    const double u = x[0];
    const double v = x[1];
    x[0] = u + v;
    x[1] = u - v;
  } else {
    constexpr int R = Q / 4;
    vec4 r[R];
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      r[k] = LoadVec(x + 4 * k);
    }
    TransformRegisters<R>(r);
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      StoreVec(x + 4 * k, r[k]);
    }
  }
}

// Runtime q: dispatches to the kernel for q = 2 .. 64. Returns false for any
// other size, leaving x unchanged.
[[gnu::always_inline]] inline bool TransformOfSize(int q, double* x) {
  switch (q) {
    case 2:
      TransformInPlace<2>(x);
      return true;
    case 4:
      TransformInPlace<4>(x);
      return true;
    case 8:
      TransformInPlace<8>(x);
      return true;
    case 16:
      TransformInPlace<16>(x);
      return true;
    case 32:
      TransformInPlace<32>(x);
      return true;
    case 64:
      TransformInPlace<64>(x);
      return true;
    default:
      return false;
  }
}

}  // namespace
