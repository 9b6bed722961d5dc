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

// Vectors of four doubles pass between these functions, which have internal
// linkage and are inlined, so the calling convention of 32-byte vectors
// without AVX (which GCC warns about) never meets another unit's.
#pragma GCC diagnostic ignored "-Wpsabi"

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

[[gnu::always_inline]] inline vec4 Broadcast(double x) {
  return vec4{x, x, x, x};
}

// Stage 0 inside one register: pairs of lanes (0, 1) and (2, 3). With t the
// pair-swapped register, lane 0 takes r0 + r1 and lane 1 takes t1 - r1 =
// r0 - r1: exactly the butterfly's u + v and u - v.
[[gnu::always_inline]] inline vec4 LaneStage0(vec4 r) {
  const vec4 t = __builtin_shuffle(r, lane_index{1, 0, 3, 2});
  return __builtin_shuffle(r + t, t - r, lane_index{0, 5, 2, 7});
}

// Stage 1 inside one register: pairs of lanes (0, 2) and (1, 3).
[[gnu::always_inline]] inline vec4 LaneStage1(vec4 r) {
  const vec4 t = __builtin_shuffle(r, lane_index{2, 3, 0, 1});
  return __builtin_shuffle(r + t, t - r, lane_index{0, 1, 6, 7});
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
