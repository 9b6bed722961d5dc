// Variable-node update: the rightbound message of every edge of a variable
// node (its channel message times the leftbound messages of all its other
// edges, normalised), the a-posteriori message from all edges, and the hard
// decision of each. Included by each build of the sweep kernels (unnamed
// namespace: one copy per instruction set).
//
// Plain order, for edge position i of a node of degree d: start from the
// channel message, multiply by leftbound_k for k = 0 .. d-1, k != i, in that
// order; sum the entries in index order from 0.0; divide every entry by a sum
// above 0, else set every entry to 1.0 / q. The a-posteriori message is the
// same over every k. The fast code forms the shared partial products once
// (channel * leftbound_0 * ... * leftbound_(i-1) is the same start for every
// later edge), sums four messages as the four lanes of one vector, each lane
// in index order, and divides in vectors: each entry gets exactly the
// operations of the plain order.
#pragma once

#include "decoder/decision_record.h"
#include "decoder/sweep_kernels.h"
#include "message/transform_kernel.h"

namespace {

// Stores a decision of output `i` of node v (i < d: edge position i; i = d:
// the a-posteriori message) and counts it.
[[gnu::always_inline]] inline void StoreDecision(variable_sweep_task& t, int v, int begin, int d,
                                                 int i, symbol_value ties, symbol_value first) {
  if (ties != 1) {
    t.needs_serial = true;
  }
  if (i == d) {
    t.app_ties[v] = ties;
    t.app_first[v] = first;
    return;
  }
  t.edge_ties[begin + i] = ties;
  t.edge_first[begin + i] = first;
  if (ties == 1 && first == 0) {
    ++t.correct;
  }
}

// Whether this build forms the products, sums and decisions of messages of Q
// entries eight doubles at a time: from GF(8) to GF(64) with AVX-512.
template <int Q>
constexpr bool WIDE_VARIABLE_NODES = Q >= 8 && Q <= LARGEST_REGISTER_Q&& WIDE_REGISTERS;

// The registers of the products of a node of degree D over GF(Q); D = 0 (a
// degree known only at run time) keeps the partial products in four-double
// registers, as many as the scratch storage holds.
template <int Q, int D>
using ProductRegister = typename registers_of<WIDE_VARIABLE_NODES<Q> && (D > 0)>::type;

// The products of node v into `product`: slot i < d leaves out edge i, slot d
// takes every edge. Partial products channel * L_0 * ... * L_(m-1) are kept
// per register in `prefix` and continued for each slot. D > 0 fixes d.
template <int Q, int D>
[[gnu::always_inline]] inline void FormProducts(const double* channel, const double* leftbound,
                                                int degree, double* product, vec4* scratch_prefix) {
  using V = ProductRegister<Q, D>;
  constexpr int L = LanesOf<V>;
  const int d = D > 0 ? D : degree;
  // A fixed degree keeps the partial products in registers.
  V local_prefix[D > 0 ? D + 1 : 1];
  V* prefix = local_prefix;
  if constexpr (D == 0) {
    prefix = scratch_prefix;
  }
#pragma GCC unroll 16
  for (int k = 0; k < Q / L; ++k) {
    V running = LoadLanes<V>(channel + L * k);
    prefix[0] = running;
    for (int m = 0; m < d; ++m) {
      running = running * LoadLanes<V>(leftbound + m * Q + L * k);
      prefix[m + 1] = running;
    }
    StoreVec(product + d * Q + L * k, running);
    for (int i = 0; i < d; ++i) {
      V x = prefix[i];
      for (int m = i + 1; m < d; ++m) {
        x = x * LoadLanes<V>(leftbound + m * Q + L * k);
      }
      StoreVec(product + i * Q + L * k, x);
    }
  }
}

// Sums of four messages (pointers may repeat), each in index order from 0.0.
template <int Q>
[[gnu::always_inline]] inline vec4 SumsOfFour(const double* const* m) {
  vec4 sum = Broadcast(0.0);
#pragma GCC unroll 16
  for (int k = 0; k < Q / 4; ++k) {
    vec4 a = LoadVec(m[0] + 4 * k);
    vec4 b = LoadVec(m[1] + 4 * k);
    vec4 c = LoadVec(m[2] + 4 * k);
    vec4 e = LoadVec(m[3] + 4 * k);
    TransposeFour(a, b, c, e);  // vector l now holds entry 4k + l of each message
    sum = sum + a;
    sum = sum + b;
    sum = sum + c;
    sum = sum + e;
  }
  return sum;
}

// The sums of two groups of four messages, as SumsOfFour gives them; the two
// chains of additions are independent and go side by side.
template <int Q>
[[gnu::always_inline]] inline void SumsOfTwoFours(const double* const* m, const double* const* n,
                                                  vec4& m_sums, vec4& n_sums) {
  vec4 sum = Broadcast(0.0);
  vec4 other = Broadcast(0.0);
#pragma GCC unroll 16
  for (int k = 0; k < Q / 4; ++k) {
    vec4 a = LoadVec(m[0] + 4 * k);
    vec4 b = LoadVec(m[1] + 4 * k);
    vec4 c = LoadVec(m[2] + 4 * k);
    vec4 e = LoadVec(m[3] + 4 * k);
    vec4 f = LoadVec(n[0] + 4 * k);
    vec4 g = LoadVec(n[1] + 4 * k);
    vec4 h = LoadVec(n[2] + 4 * k);
    vec4 i = LoadVec(n[3] + 4 * k);
    TransposeFour(a, b, c, e);
    TransposeFour(f, g, h, i);
    sum = sum + a;
    other = other + f;
    sum = sum + b;
    other = other + g;
    sum = sum + c;
    other = other + h;
    sum = sum + e;
    other = other + i;
  }
  m_sums = sum;
  n_sums = other;
}

#if defined(__AVX512F__)
// Turns eight wide registers so that lane l of register k takes lane k of
// register l.
[[gnu::always_inline]] inline void TransposeEight(vec8* r) {
  vec8 t[8];
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  vec8 u[8];
#pragma GCC unroll 2
  for (int k = 0; k < 8; k += 4) {
    u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[k + 1] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[k + 2] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    r[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// SumsOfTwoFours eight doubles at a time: lanes 0 .. 3 of the result hold
// the sums of m, lanes 4 .. 7 those of n, each in index order from 0.0.
template <int Q>
[[gnu::always_inline]] inline vec8 SumsOfEight(const double* const* m, const double* const* n) {
  vec8 sum = BroadcastWide(0.0);
#pragma GCC unroll 8
  for (int k = 0; k < Q / 8; ++k) {
    vec8 r[8];
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      r[l] = LoadLanes<vec8>(m[l] + 8 * k);
      r[l + 4] = LoadLanes<vec8>(n[l] + 8 * k);
    }
    TransposeEight(r);  // register j now holds entry 8k + j of each message
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      sum = sum + r[j];
    }
  }
  return sum;
}
#endif

// Bit l set for every lane l of `mask` that is all ones.
[[gnu::always_inline]] inline int LaneBits(lane_index mask) {
#if defined(__AVX__)
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask));
#else
  return static_cast<int>((mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8));
#endif
}

// The hard decision of a message whose entries go by register after
// register: the largest entry above -1.0 is kept per lane while they pass
// (an entry that is not greater, NaN included, changes nothing), then the
// lanes are joined and the entries equal to the largest counted, the first
// of them found by its position. This is the decision's first pass: ties 0
// when no entry exceeds -1.0 (left for the serial pass), else the number of
// entries equal to the largest and the index of the first.
struct lane_maximum {
  vec4 largest = Broadcast(-1.0);

  [[gnu::always_inline]] void Take(vec4 x) {
    const lane_index greater = x > largest;
    largest = greater ? x : largest;
  }

  // The largest entry of all lanes, in every lane. No lane's largest is NaN,
  // so the comparisons below are plain maxima.
  [[gnu::always_inline]] vec4 Joined() const {
    const vec4 halves = __builtin_shufflevector(largest, largest, 2, 3, 0, 1);
    const vec4 pairs = halves > largest ? halves : largest;
    const vec4 neighbours = __builtin_shufflevector(pairs, pairs, 1, 0, 3, 2);
    return neighbours > pairs ? neighbours : pairs;
  }
};

// Counts the entries of the registers x[0 .. R-1], R <= 16, equal to `best`
// (in every lane) and finds the first of them; there is at least one.
template <int R>
[[gnu::always_inline]] inline void CountLargest(const vec4* x, vec4 best, symbol_value& ties,
                                                symbol_value& first) {
  static_assert(R <= 16, "64 entries at most");
  unsigned long long positions = 0;
#pragma GCC unroll 16
  for (int k = 0; k < R; ++k) {
    positions |= static_cast<unsigned long long>(LaneBits(x[k] == best)) << (4 * k);
  }
  ties = static_cast<symbol_value>(__builtin_popcountll(positions));
  first = static_cast<symbol_value>(__builtin_ctzll(positions));
}

// Above GF(64) the registers are not kept for a second pass (reading them
// back from a target written past the cache would go to memory): the
// decision's first pass keeps, per lane, its largest entry above -1.0, how
// many entries equal it and the register of the first of them while the
// entries go by.
struct lane_decision {
  vec4 largest = Broadcast(-1.0);
  lane_index count = {0, 0, 0, 0};
  lane_index first = {0, 0, 0, 0};

  [[gnu::always_inline]] void Take(vec4 x, int k) {
    const lane_index greater = x > largest;
    const lane_index equal = x == largest;
    largest = greater ? x : largest;
    count = greater ? lane_index{1, 1, 1, 1} : count - equal;
    const std::int64_t kk = k;
    first = greater ? lane_index{kk, kk, kk, kk} : first;
  }

  // The lanes joined: ties 0 when no entry exceeds -1.0 (left for the serial
  // pass), else the number of entries equal to the largest and the first.
  // No lane's largest is NaN, so the comparisons below are plain maxima.
  [[gnu::always_inline]] void Join(symbol_value& ties, symbol_value& at) const {
    const vec4 halves = __builtin_shufflevector(largest, largest, 2, 3, 0, 1);
    const vec4 pairs = halves > largest ? halves : largest;
    const vec4 neighbours = __builtin_shufflevector(pairs, pairs, 1, 0, 3, 2);
    const vec4 best = neighbours > pairs ? neighbours : pairs;  // in every lane
    if (!(best[0] > -1.0)) {
      ties = 0;
      at = 0;
      return;
    }
    int lanes = LaneBits(largest == best);
    int total = 0;
    int lowest = 1 << 30;
    while (lanes != 0) {
      const int l = __builtin_ctz(lanes);
      lanes &= lanes - 1;
      total += static_cast<int>(count[l]);
      const int index = 4 * static_cast<int>(first[l]) + l;
      lowest = index < lowest ? index : lowest;
    }
    ties = static_cast<symbol_value>(total);
    at = static_cast<symbol_value>(lowest);
  }
};

#if defined(__AVX512F__)
// The hard decision's first pass, as for lane_maximum and CountLargest, over
// the wide registers x[0 .. W-1] of a message of at most 64 entries: the
// largest entry is the same however the entries are spread over the lanes.
template <int W>
[[gnu::always_inline]] inline void DecideWide(const vec8* x, symbol_value& ties,
                                              symbol_value& first) {
  static_assert(W <= 8, "64 entries at most");
  vec8 largest = BroadcastWide(-1.0);
#pragma GCC unroll 8
  for (int k = 0; k < W; ++k) {
    const wide_lane_index greater = x[k] > largest;
    largest = greater ? x[k] : largest;
  }
  // No lane's largest is NaN, so the comparisons below are plain maxima.
  const vec8 halves = __builtin_shufflevector(largest, largest, 4, 5, 6, 7, 0, 1, 2, 3);
  const vec8 quarters = halves > largest ? halves : largest;
  const vec8 pairs = __builtin_shufflevector(quarters, quarters, 2, 3, 0, 1, 6, 7, 4, 5);
  const vec8 neighbours = pairs > quarters ? pairs : quarters;
  const vec8 swapped = __builtin_shufflevector(neighbours, neighbours, 1, 0, 3, 2, 5, 4, 7, 6);
  const vec8 best = swapped > neighbours ? swapped : neighbours;  // in every lane
  if (!(best[0] > -1.0)) {
    ties = 0;
    first = 0;
    return;
  }
  unsigned long long positions = 0;
#pragma GCC unroll 8
  for (int k = 0; k < W; ++k) {
    const __mmask8 equal = _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(x[k]),
                                              reinterpret_cast<__m512d>(best), _CMP_EQ_OQ);
    positions |= static_cast<unsigned long long>(equal) << (8 * k);
  }
  ties = static_cast<symbol_value>(__builtin_popcountll(positions));
  first = static_cast<symbol_value>(__builtin_ctzll(positions));
}

// NormaliseAndDecide's division, stores and decision, eight entries at a time.
template <int Q, bool Stream>
[[gnu::always_inline]] inline void NormaliseAndDecideWide(const double* source, double total,
                                                          double* target, symbol_value& ties,
                                                          symbol_value& first) {
  constexpr int W = Q / 8;
  const vec8 divisor = BroadcastWide(total);
  vec8 kept[W];
#pragma GCC unroll 8
  for (int k = 0; k < W; ++k) {
    kept[k] = LoadLanes<vec8>(source + 8 * k) / divisor;
    if (target != nullptr) {
      if constexpr (Stream) {
        StreamVec(target + 8 * k, kept[k]);
      } else {
        StoreVec(target + 8 * k, kept[k]);
      }
    }
  }
  DecideWide<W>(kept, ties, first);
}
#endif

// Normalises the Q entries at `source` by `total` into `target` (nothing is
// stored when target is null) and makes the first pass of their decision.
// Up to GF(64) the normalised registers are kept for the count; above, the
// counts run while the entries go by.
template <int Q, bool Stream>
[[gnu::always_inline]] inline void NormaliseAndDecide(const double* source, double total,
                                                      double* target, symbol_value& ties,
                                                      symbol_value& first) {
  if (!(total > 0.0)) {
    // The uniform message: every entry ties.
    const vec4 uniform = Broadcast(1.0 / Q);
    for (int k = 0; k < Q / 4 && target != nullptr; ++k) {
      if constexpr (Stream) {
        StreamVec(target + 4 * k, uniform);
      } else {
        StoreVec(target + 4 * k, uniform);
      }
    }
    ties = static_cast<symbol_value>(Q);
    first = 0;
    return;
  }
  constexpr int R = Q / 4;
  const vec4 divisor = Broadcast(total);
  if constexpr (WIDE_VARIABLE_NODES<Q>) {
#if defined(__AVX512F__)
    NormaliseAndDecideWide<Q, Stream>(source, total, target, ties, first);
#endif
  } else if constexpr (R > 16) {
    lane_decision decision;
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      const vec4 x = LoadVec(source + 4 * k) / divisor;
      decision.Take(x, k);
      if (target != nullptr) {
        if constexpr (Stream) {
          StreamVec(target + 4 * k, x);
        } else {
          StoreVec(target + 4 * k, x);
        }
      }
    }
    decision.Join(ties, first);
  } else {
    lane_maximum maximum;
    vec4 kept[R];
#pragma GCC unroll 16
    for (int k = 0; k < R; ++k) {
      const vec4 x = LoadVec(source + 4 * k) / divisor;
      maximum.Take(x);
      kept[k] = x;
      if (target != nullptr) {
        if constexpr (Stream) {
          StreamVec(target + 4 * k, x);
        } else {
          StoreVec(target + 4 * k, x);
        }
      }
    }
    const vec4 best = maximum.Joined();
    if (!(best[0] > -1.0)) {
      ties = 0;
      first = 0;
      return;
    }
    CountLargest<R>(kept, best, ties, first);
  }
}

// The products of many messages leave the range of doubles: every leftbound
// message sums to q, so n confident ones multiply to about q^n, past the
// largest double once n * log2(q) reaches 1024, and messages that disagree
// can take a product below the smallest. The careful products below scale
// the partial product by an exact power of two before a multiplication whose
// largest entry would leave [2^-64, 2^66), so that it lands in [1, 4); the
// normalisation cancels the scale. Wherever the plain products stay in that
// range, the careful ones are the same doubles.
constexpr int RESCALE_EXPONENT = 64;
constexpr double LARGEST_DOUBLE = 0x1.fffffffffffffp1023;

// Plain products are taken for nodes with degree * log2(q) below this. Each
// leftbound entry is at most about q, so a partial product whose largest
// entry had sunk below 2^-1022 could not grow back to a sum of 2^-128 within
// fewer than 880 / log2(q) factors, and an overflow shows as an infinite or
// NaN sum: plain products with every sum in [SMALLEST_TRUSTED_SUM,
// LARGEST_DOUBLE] never left the range, and are those of the careful ones.
constexpr int PLAIN_PRODUCT_BITS = 880;
constexpr double SMALLEST_TRUSTED_SUM = 0x1p-128;

constexpr int BitsPerSymbol(int q) {
  int bits = 0;
  while ((1 << bits) < q) {
    ++bits;
  }
  return bits;
}

// Whether a node of this degree over GF(q) takes plain products.
constexpr bool PlainProductsFit(int q, int degree) {
  return degree * BitsPerSymbol(q) < PLAIN_PRODUCT_BITS;
}

template <int Q>
constexpr bool TakesPlainProducts(int degree) {
  return PlainProductsFit(Q, degree);
}

// Whether a sum of plain products is one that they never left the range for.
[[gnu::always_inline]] inline bool TrustedSum(double sum) {
  return sum >= SMALLEST_TRUSTED_SUM && sum <= LARGEST_DOUBLE;
}

template <int Q>
[[gnu::always_inline]] inline double* RightboundOf(const variable_sweep_task& t, int position) {
  return t.rightbound + static_cast<long long>(t.rightbound_position[position]) * Q;
}

template <int Q>
[[gnu::always_inline]] inline void CopyEntries(const double* from, double* to) {
#pragma GCC unroll 16
  for (int k = 0; k < Q; ++k) {
    to[k] = from[k];
  }
}

// x = x * factor, entry by entry.
template <int Q>
[[gnu::always_inline]] inline void MultiplyEntries(double* x, const double* factor) {
#pragma GCC unroll 16
  for (int k = 0; k < Q; ++k) {
    x[k] = x[k] * factor[k];
  }
}

// Exponent fields of four doubles (0 for zeros and subnormals, 2047 for
// infinities and NaNs).
[[gnu::always_inline]] inline lane_index ExponentFields(vec4 v) {
  lane_index bits;
  __builtin_memcpy(&bits, &v, sizeof bits);
  return (bits >> 52) & 0x7ff;
}

[[gnu::always_inline]] inline long long LargestLane(lane_index v) {
  const long long low = v[0] > v[1] ? v[0] : v[1];
  const long long high = v[2] > v[3] ? v[2] : v[3];
  return low > high ? low : high;
}

// Below every sum of two exponent fields.
constexpr long long NO_EXPONENT = -8192;

// Of the entries of x and factor: the largest exponent field sum of an entry
// pair in which neither is zero or subnormal (`pair`), and the largest
// exponent field of such an entry of x (`own`); NO_EXPONENT where none is.
template <int Q>
[[gnu::always_inline]] inline void LargestExponents(const double* x, const double* factor,
                                                    long long& pair, long long& own) {
  if constexpr (Q >= 4) {
    const lane_index none = {NO_EXPONENT, NO_EXPONENT, NO_EXPONENT, NO_EXPONENT};
    lane_index pairs = none;
    lane_index owns = none;
#pragma GCC unroll 16
    for (int k = 0; k < Q / 4; ++k) {
      const lane_index ex = ExponentFields(LoadVec(x + 4 * k));
      const lane_index ef = ExponentFields(LoadVec(factor + 4 * k));
      const lane_index mine = ex != 0 ? ex : none;
      const lane_index both = (ex != 0) & (ef != 0);
      const lane_index sum = both ? ex + ef : none;
      pairs = sum > pairs ? sum : pairs;
      owns = mine > owns ? mine : owns;
    }
    pair = LargestLane(pairs);
    own = LargestLane(owns);
  } else {
    pair = NO_EXPONENT;
    own = NO_EXPONENT;
    for (int k = 0; k < Q; ++k) {
      const long long ex =
          static_cast<long long>(__builtin_bit_cast(unsigned long long, x[k]) >> 52) & 0x7ff;
      const long long ef =
          static_cast<long long>(__builtin_bit_cast(unsigned long long, factor[k]) >> 52) & 0x7ff;
      const long long sum = ex != 0 && ef != 0 ? ex + ef : NO_EXPONENT;
      pair = sum > pair ? sum : pair;
      own = ex != 0 && ex > own ? ex : own;
    }
  }
}

// 2^e as a double, -1022 <= e <= 1023.
[[gnu::always_inline]] inline double PowerOfTwo(int e) {
  return __builtin_bit_cast(double, static_cast<unsigned long long>(e + 1023) << 52);
}

// x = x * factor, entry by entry, with x first scaled by 2^s when the largest
// product of two normal entries, of exponent e, would leave [2^-64, 2^66):
// s = -e, held to [-1022, 1022] and to what keeps every entry of x finite.
// All products of a zero or subnormal entry are taken as they come.
template <int Q>
[[gnu::always_inline]] inline void MultiplyInRange(double* x, const double* factor) {
  long long pair = 0;
  long long own = 0;
  LargestExponents<Q>(x, factor, pair, own);
  const long long e = pair - 2046;
  if (pair != NO_EXPONENT && (e < -RESCALE_EXPONENT || e > RESCALE_EXPONENT)) {
    long long shift = -e;
    const long long room = 1022 - (own - 1023);
    shift = shift > room ? room : shift;
    shift = shift > 1022 ? 1022 : (shift < -1022 ? -1022 : shift);
    const double scale = PowerOfTwo(static_cast<int>(shift));
#pragma GCC unroll 16
    for (int k = 0; k < Q; ++k) {
      x[k] = x[k] * scale;
    }
  }
  MultiplyEntries<Q>(x, factor);
}

// The products of node v in the plain order into `product`, slot i < d
// leaving out edge i and slot d taking every edge, each multiplication kept
// in range when `Careful`. Slot m first holds channel * L_0 * ... * L_(m-1),
// the start that every later slot shares, and is then continued.
template <int Q, bool Careful>
void FormDirectProducts(const double* channel, const double* leftbound, int d, double* product) {
  CopyEntries<Q>(channel, product);
  for (int m = 0; m < d; ++m) {
    double* next = product + (m + 1) * Q;
    CopyEntries<Q>(product + m * Q, next);
    if constexpr (Careful) {
      MultiplyInRange<Q>(next, leftbound + m * Q);
    } else {
      MultiplyEntries<Q>(next, leftbound + m * Q);
    }
  }
  for (int i = 0; i + 1 < d; ++i) {
    double* x = product + i * Q;
    for (int m = i + 1; m < d; ++m) {
      if constexpr (Careful) {
        MultiplyInRange<Q>(x, leftbound + m * Q);
      } else {
        MultiplyEntries<Q>(x, leftbound + m * Q);
      }
    }
  }
}

// The products of a node above the direct degree, linear in the degree: the
// running product channel * L_0 * ... * L_(i-1) goes to the rightbound
// message of edge i and the full one to `all`; a second pass from the last
// edge down multiplies each by L_(i+1) * ... * L_(d-1), held in `suffix`.
// Every multiplication is kept in range, the last one of each outgoing
// product as well.
// `target`(i) gives the outgoing message of edge i.
template <int Q, class Target>
void FormRunningProductsInto(const double* channel, const double* leftbound, int d, Target target,
                             double* all, double* suffix) {
  CopyEntries<Q>(channel, target(0));
  for (int m = 0; m < d; ++m) {
    double* next = m + 1 < d ? target(m + 1) : all;
    CopyEntries<Q>(target(m), next);
    MultiplyInRange<Q>(next, leftbound + static_cast<long long>(m) * Q);
  }
  for (int k = 0; k < Q; ++k) {
    suffix[k] = 1.0;
  }
  for (int i = d - 1; i >= 0; --i) {
    if (i + 1 < d) {
      MultiplyInRange<Q>(target(i), suffix);
    }
    if (i > 0) {
      MultiplyInRange<Q>(suffix, leftbound + static_cast<long long>(i) * Q);
    }
  }
}

template <int Q>
void FormRunningProducts(const variable_sweep_task& t, int v, int begin, int d, double* all,
                         double* suffix) {
  FormRunningProductsInto<Q>(
      t.channel + static_cast<long long>(v) * Q, t.leftbound + static_cast<long long>(begin) * Q, d,
      [&t, begin](int i) { return RightboundOf<Q>(t, begin + i); }, all, suffix);
}

// Where output i of a node is formed: slot i of `product`, or, for running
// products, the rightbound message of edge i itself (`product` then holds the
// a-posteriori one).
template <int Q, bool InTargets>
[[gnu::always_inline]] inline const double* ProductOf(const variable_sweep_task& t, int begin,
                                                      int d, const double* product, int i) {
  if constexpr (InTargets) {
    return i < d ? RightboundOf<Q>(t, begin + i) : product;
  } else {
    return product + i * Q;
  }
}

// The four outputs of a group, the last one repeated past the end.
template <int Q, bool InTargets>
[[gnu::always_inline]] inline void GroupOf(const variable_sweep_task& t, int begin, int d,
                                           const double* product, int group, const double** m) {
  for (int l = 0; l < 4; ++l) {
    const int i = group + l <= d ? group + l : d;
    m[l] = ProductOf<Q, InTargets>(t, begin, d, product, i);
  }
}

// The sums of the d + 1 plain products, four outputs to a vector, into
// `sums`; whether every one lies in [SMALLEST_TRUSTED_SUM, LARGEST_DOUBLE].
template <int Q>
[[gnu::always_inline]] inline bool SumProducts(const variable_sweep_task& t, int begin, int d,
                                               const double* product, vec4* sums) {
  lane_index trusted = {-1, -1, -1, -1};
  for (int group = 0; group <= d; group += 4) {
    const double* m[4];
    GroupOf<Q, false>(t, begin, d, product, group, m);
    const vec4 s = SumsOfFour<Q>(m);
    sums[group / 4] = s;
    trusted &= (s >= SMALLEST_TRUSTED_SUM) & (s <= LARGEST_DOUBLE);
  }
  return LaneBits(trusted) == 0xf;
}

// Normalises, decides and stores the d + 1 outputs, with the sums given or
// (`Summed` false) summed here.
template <int Q, bool Stream, bool InTargets, bool Summed>
[[gnu::always_inline]] inline void NormaliseOutputs(variable_sweep_task& t, int v, int begin, int d,
                                                    const double* product, const vec4* sums) {
  for (int group = 0; group <= d; group += 4) {
    const double* m[4];
    GroupOf<Q, InTargets>(t, begin, d, product, group, m);
    vec4 s;
    if constexpr (Summed) {
      s = sums[group / 4];
    } else {
      s = SumsOfFour<Q>(m);
    }
    for (int l = 0; l < 4 && group + l <= d; ++l) {
      const int i = group + l;
      double* target = i < d ? RightboundOf<Q>(t, begin + i) : nullptr;
      symbol_value ties = 0;
      symbol_value first = 0;
      NormaliseAndDecide<Q, Stream>(m[l], s[l], target, ties, first);
      StoreDecision(t, v, begin, d, i, ties, first);
    }
  }
}

// What the update of a node out of line adds to the sweep's results.
struct sweep_counts {
  long long correct = 0;
  bool needs_serial = false;
};

// The updates of nodes that plain products do not serve, kept out of line,
// away from the plain path. Each takes a copy of the task, so that the
// caller's copy never has its address taken and keeps its fields in
// registers, and returns the copy's results.

// Careful products, for the nodes that plain products could take out of range
// and for those whose plain products gave a sum that is not trusted.
template <int Q, bool Stream>
[[gnu::noinline, gnu::cold]] sweep_counts UpdateCarefully(variable_sweep_task t, int v, int begin,
                                                          int d) {
  FormDirectProducts<Q, true>(t.channel + static_cast<long long>(v) * Q,
                              t.leftbound + static_cast<long long>(begin) * Q, d, t.scratch);
  NormaliseOutputs<Q, Stream, false, false>(t, v, begin, d, t.scratch, nullptr);
  return {t.correct, t.needs_serial};
}

// Above the direct degree: running products in the rightbound messages.
template <int Q, bool Stream>
[[gnu::noinline, gnu::cold]] sweep_counts UpdateByRunningProducts(variable_sweep_task t, int v,
                                                                  int begin, int d) {
  FormRunningProducts<Q>(t, v, begin, d, t.scratch, t.scratch + Q);
  NormaliseOutputs<Q, Stream, true, false>(t, v, begin, d, t.scratch, nullptr);
  return {t.correct, t.needs_serial};
}

[[gnu::always_inline]] inline void TakeCounts(variable_sweep_task& t, sweep_counts counts) {
  t.correct = counts.correct;
  t.needs_serial = counts.needs_serial;
}

// One variable node of degree d over GF(Q), Q = 4 .. 64; D > 0 fixes the
// degree at compile time (D = d). The products are formed in the scratch
// storage and summed, then normalised, decided and stored in one pass; the
// a-posteriori message is decided and not stored. A node whose plain products
// give a sum that is not trusted is done with careful products instead.
template <int Q, int D, bool Stream>
void UpdateVariableNode(variable_sweep_task& t, int v, int begin, int degree) {
  const int d = D > 0 ? D : degree;
  if (D == 0 && d > LARGEST_DIRECT_PRODUCT_DEGREE) {
    TakeCounts(t, UpdateByRunningProducts<Q, Stream>(t, v, begin, d));
    return;
  }
  if (D == 0 && !TakesPlainProducts<Q>(d)) {
    TakeCounts(t, UpdateCarefully<Q, Stream>(t, v, begin, d));
    return;
  }
  const int outputs = d + 1;
  double* product = t.scratch;
  vec4* prefix = reinterpret_cast<vec4*>(product + ((outputs + 3) & ~3) * Q);
  FormProducts<Q, D>(t.channel + static_cast<long long>(v) * Q,
                     t.leftbound + static_cast<long long>(begin) * Q, d, product, prefix);
  // A fixed degree keeps the sums in registers; otherwise they go where the
  // partial products were.
  vec4 fixed_sums[D > 0 ? D / 4 + 1 : 1];
  vec4* sums = D > 0 ? fixed_sums : prefix;
  if (!SumProducts<Q>(t, begin, d, product, sums)) [[unlikely]] {
    TakeCounts(t, UpdateCarefully<Q, Stream>(t, v, begin, d));
    return;
  }
  NormaliseOutputs<Q, Stream, false, true>(t, v, begin, d, product, sums);
}

// Nodes of a degree up to this, over fields up to GF(64), are updated two at
// a time when two such nodes of one degree follow each other: their outputs
// fill one group of sums each, and the two sums go side by side.
constexpr int LARGEST_PAIRED_DEGREE = 3;

// Variable nodes v and v + 1, both of degree D (1 <= D <= 3) over GF(Q), Q <=
// 64, the positions of v starting at `begin`: each node gets exactly the
// operations of UpdateVariableNode.
template <int Q, int D, bool Stream>
void UpdateVariableNodePair(variable_sweep_task& t, int v, int begin) {
  static_assert(D >= 1 && D <= LARGEST_PAIRED_DEGREE && Q <= LARGEST_REGISTER_Q);
  const int next_begin = begin + D;
  double* product = t.scratch;
  alignas(64) double next_product[(D + 1) * Q];
  FormProducts<Q, D>(t.channel + static_cast<long long>(v) * Q,
                     t.leftbound + static_cast<long long>(begin) * Q, D, product, nullptr);
  FormProducts<Q, D>(t.channel + static_cast<long long>(v + 1) * Q,
                     t.leftbound + static_cast<long long>(next_begin) * Q, D, next_product,
                     nullptr);
  const double* m[4];
  const double* n[4];
  GroupOf<Q, false>(t, begin, D, product, 0, m);
  GroupOf<Q, false>(t, next_begin, D, next_product, 0, n);
  vec4 sums = Broadcast(0.0);
  vec4 next_sums = Broadcast(0.0);
  if constexpr (WIDE_VARIABLE_NODES<Q>) {
#if defined(__AVX512F__)
    const vec8 both = SumsOfEight<Q>(m, n);
    sums = __builtin_shufflevector(both, both, 0, 1, 2, 3);
    next_sums = __builtin_shufflevector(both, both, 4, 5, 6, 7);
#endif
  } else {
    SumsOfTwoFours<Q>(m, n, sums, next_sums);
  }
  const lane_index trusted = (sums >= SMALLEST_TRUSTED_SUM) & (sums <= LARGEST_DOUBLE);
  const lane_index next_trusted =
      (next_sums >= SMALLEST_TRUSTED_SUM) & (next_sums <= LARGEST_DOUBLE);
  if (LaneBits(trusted) == 0xf) [[likely]] {
    NormaliseOutputs<Q, Stream, false, true>(t, v, begin, D, product, &sums);
  } else {
    TakeCounts(t, UpdateCarefully<Q, Stream>(t, v, begin, D));
  }
  if (LaneBits(next_trusted) == 0xf) [[likely]] {
    NormaliseOutputs<Q, Stream, false, true>(t, v + 1, next_begin, D, next_product, &next_sums);
  } else {
    TakeCounts(t, UpdateCarefully<Q, Stream>(t, v + 1, next_begin, D));
  }
}

// Updates nodes v and v + 1 as a pair when both have degree d and a pair
// update exists for it; false otherwise.
template <int Q, bool Stream>
[[gnu::always_inline]] inline bool UpdatedAsPair(variable_sweep_task& t, int v, int begin, int d) {
  if constexpr (Q > LARGEST_REGISTER_Q) {
    return false;
  } else {
    if (d < 1 || d > LARGEST_PAIRED_DEGREE || v + 1 >= t.end ||
        t.variable_start[v + 2] - t.variable_start[v + 1] != d) {
      return false;
    }
    switch (d) {
      case 1:
        UpdateVariableNodePair<Q, 1, Stream>(t, v, begin);
        break;
      case 2:
        UpdateVariableNodePair<Q, 2, Stream>(t, v, begin);
        break;
      default:
        UpdateVariableNodePair<Q, 3, Stream>(t, v, begin);
        break;
    }
    return true;
  }
}

// Sum of the q entries of m in index order from 0.0.
[[gnu::always_inline]] inline double SumInOrder(const double* m, int q) {
  double sum = 0.0;
  for (int k = 0; k < q; ++k) {
    sum += m[k];
  }
  return sum;
}

// Normalises `source` into `target` (the two may be the same), the uniform
// vector for a sum not above 0, and records the decision.
[[gnu::always_inline]] inline void NormaliseBySumAndRecord(const double* source, double sum, int q,
                                                           double* target, symbol_value& ties,
                                                           symbol_value& first) {
  for (int k = 0; k < q; ++k) {
    target[k] = sum > 0.0 ? source[k] / sum : 1.0 / q;
  }
  RecordDecision(target, q, ties, first);
}

[[gnu::always_inline]] inline void NormaliseAndRecord(const double* source, int q, double* target,
                                                      symbol_value& ties, symbol_value& first) {
  NormaliseBySumAndRecord(source, SumInOrder(source, q), q, target, ties, first);
}

// GF(2), output by output in the plain order up to the direct degree, with
// the same careful products and running products as the larger fields.
template <int Q>
void UpdateVariableNodeOutputByOutput(variable_sweep_task& t, int v) {
  const int begin = t.variable_start[v];
  const int d = t.variable_start[v + 1] - begin;
  const double* channel = t.channel + static_cast<long long>(v) * Q;
  const double* leftbound = t.leftbound + static_cast<long long>(begin) * Q;
  double* product = t.scratch;
  const bool running = d > LARGEST_DIRECT_PRODUCT_DEGREE;
  if (running) {
    FormRunningProducts<Q>(t, v, begin, d, product, product + Q);
  } else if (!TakesPlainProducts<Q>(d)) {
    FormDirectProducts<Q, true>(channel, leftbound, d, product);
  } else {
    FormDirectProducts<Q, false>(channel, leftbound, d, product);
    bool trusted = true;
    for (int i = 0; i <= d; ++i) {
      const double sum = SumInOrder(product + i * Q, Q);
      trusted &= sum >= SMALLEST_TRUSTED_SUM && sum <= LARGEST_DOUBLE;
    }
    if (!trusted) {
      FormDirectProducts<Q, true>(channel, leftbound, d, product);
    }
  }
  for (int i = 0; i <= d; ++i) {
    const double* source = running ? ProductOf<Q, true>(t, begin, d, product, i)
                                   : ProductOf<Q, false>(t, begin, d, product, i);
    double* target = i < d ? RightboundOf<Q>(t, begin + i) : product + (running ? 0 : d * Q);
    symbol_value ties = 0;
    symbol_value first = 0;
    NormaliseAndRecord(source, Q, target, ties, first);
    StoreDecision(t, v, begin, d, i, ties, first);
  }
}

// Any q whose leftbound messages count as all ones (`leftbound_neutral`: no
// check-node update ran): every output is the normalised channel message.
[[gnu::always_inline]] inline void UpdateVariableNodeWithoutChecks(variable_sweep_task& t, int v) {
  const int q = t.q;
  const int begin = t.variable_start[v];
  const int d = t.variable_start[v + 1] - begin;
  const double* channel = t.channel + static_cast<long long>(v) * q;
  for (int i = 0; i <= d; ++i) {
    double* target =
        i < d ? t.rightbound + static_cast<long long>(t.rightbound_position[begin + i]) * q
              : t.scratch;
    symbol_value ties = 0;
    symbol_value first = 0;
    NormaliseAndRecord(channel, q, target, ties, first);
    StoreDecision(t, v, begin, d, i, ties, first);
  }
}

// Nodes ahead whose scattered targets are asked for before they are written.
constexpr int PREFETCH_NODES = 6;

// Asks for the cache lines of the rightbound messages at variable positions
// [begin, end), to be written; prefetching changes no value.
template <int Q>
[[gnu::always_inline]] inline void PrefetchTargets(const variable_sweep_task& t, int begin,
                                                   int end) {
  for (int p = begin; p < end; ++p) {
    const double* target = t.rightbound + static_cast<long long>(t.rightbound_position[p]) * Q;
    for (int k = 0; k < Q; k += 8) {
      __builtin_prefetch(target + k, 1);
    }
  }
}

// Nodes ahead whose channel and leftbound messages are asked for.
constexpr int PREFETCH_READS = 2;

template <int Q>
[[gnu::always_inline]] inline void PrefetchReads(const variable_sweep_task& t, int v) {
  const double* channel = t.channel + static_cast<long long>(v) * Q;
  for (int k = 0; k < Q; k += 8) {
    __builtin_prefetch(channel + k);
  }
  const double* first = t.leftbound + static_cast<long long>(t.variable_start[v]) * Q;
  const double* end = t.leftbound + static_cast<long long>(t.variable_start[v + 1]) * Q;
  for (const double* p = first; p < end; p += 8) {
    __builtin_prefetch(p);
  }
}

// The task is copied into a local: the decisions are stored as bytes, which
// may alias anything, and would make the compiler reload every field of a
// task it cannot see the whole of after each of them.
template <int Q, bool Stream>
void VariableSweepOf(variable_sweep_task& task) {
  variable_sweep_task t = task;
  int prefetched = t.first;  // nodes below this have had their prefetches
  auto prefetch_up_to = [&t, &prefetched](int last) {
    for (; prefetched <= last; ++prefetched) {
      const int w = prefetched;
      if (!Stream && t.prefetch && w + PREFETCH_NODES < t.end) {
        PrefetchTargets<Q>(t, t.variable_start[w + PREFETCH_NODES],
                           t.variable_start[w + PREFETCH_NODES + 1]);
      }
      // Small messages are read in sequence fast enough without help.
      if (Q >= 16 && t.prefetch && w + PREFETCH_READS < t.end) {
        PrefetchReads<Q>(t, w + PREFETCH_READS);
      }
    }
  };
  for (int v = t.first; v < t.end; ++v) {
    const int begin = t.variable_start[v];
    const int d = t.variable_start[v + 1] - begin;
    prefetch_up_to(v + 1 < t.end ? v + 1 : v);
    if (UpdatedAsPair<Q, Stream>(t, v, begin, d)) {
      ++v;
      continue;
    }
    switch (d) {
      case 1:
        UpdateVariableNode<Q, 1, Stream>(t, v, begin, d);
        break;
      case 2:
        UpdateVariableNode<Q, 2, Stream>(t, v, begin, d);
        break;
      case 3:
        UpdateVariableNode<Q, 3, Stream>(t, v, begin, d);
        break;
      case 4:
        UpdateVariableNode<Q, 4, Stream>(t, v, begin, d);
        break;
      case 5:
        UpdateVariableNode<Q, 5, Stream>(t, v, begin, d);
        break;
      case 6:
        UpdateVariableNode<Q, 6, Stream>(t, v, begin, d);
        break;
      default:
        UpdateVariableNode<Q, 0, Stream>(t, v, begin, d);
        break;
    }
  }
  if constexpr (Stream) {
    FenceStreams();
  }
  task.correct = t.correct;
  task.needs_serial = t.needs_serial;
}

// Which copy of the sweep: by the field and by whether to write past the cache.
template <int Q>
void VariableSweepOf(variable_sweep_task& task) {
  if (task.stream) {
    VariableSweepOf<Q, true>(task);
  } else {
    VariableSweepOf<Q, false>(task);
  }
}

template <int Q>
void VariableSweepOutputByOutput(variable_sweep_task& t) {
  for (int v = t.first; v < t.end; ++v) {
    UpdateVariableNodeOutputByOutput<Q>(t, v);
  }
}

[[gnu::always_inline]] inline void VariableSweepAnyField(variable_sweep_task& t) {
  if (t.leftbound_neutral) {
    for (int v = t.first; v < t.end; ++v) {
      UpdateVariableNodeWithoutChecks(t, v);
    }
    return;
  }
  switch (t.q) {
    case 2:
      return VariableSweepOutputByOutput<2>(t);
    case 4:
      return VariableSweepOf<4>(t);
    case 8:
      return VariableSweepOf<8>(t);
    case 16:
      return VariableSweepOf<16>(t);
    case 32:
      return VariableSweepOf<32>(t);
    case 64:
      return VariableSweepOf<64>(t);
    case 128:
      return VariableSweepOf<128>(t);
    case 256:
      return VariableSweepOf<256>(t);
    case 512:
      return VariableSweepOf<512>(t);
    case 1024:
      return VariableSweepOf<1024>(t);
    case 2048:
      return VariableSweepOf<2048>(t);
    case 4096:
      return VariableSweepOf<4096>(t);
    default:
      return;  // only powers of two up to MAX_Q have check-node messages
  }
}

}  // namespace
