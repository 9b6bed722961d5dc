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

// The products of node v into `product`: slot i < d leaves out edge i, slot d
// takes every edge. Partial products channel * L_0 * ... * L_(m-1) are kept
// per register in `prefix` and continued for each slot. D > 0 fixes d.
template <int Q, int D>
[[gnu::always_inline]] inline void FormProducts(const double* channel, const double* leftbound,
                                                int degree, double* product, vec4* scratch_prefix) {
  const int d = D > 0 ? D : degree;
  // A fixed degree keeps the partial products in registers.
  vec4 local_prefix[D > 0 ? D + 1 : 1];
  vec4* prefix = D > 0 ? local_prefix : scratch_prefix;
#pragma GCC unroll 16
  for (int k = 0; k < Q / 4; ++k) {
    vec4 running = LoadVec(channel + 4 * k);
    prefix[0] = running;
    for (int m = 0; m < d; ++m) {
      running = running * LoadVec(leftbound + m * Q + 4 * k);
      prefix[m + 1] = running;
    }
    StoreVec(product + d * Q + 4 * k, running);
    for (int i = 0; i < d; ++i) {
      vec4 x = prefix[i];
      for (int m = i + 1; m < d; ++m) {
        x = x * LoadVec(leftbound + m * Q + 4 * k);
      }
      StoreVec(product + i * Q + 4 * k, x);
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

// Bit l set for every lane l of `mask` that is all ones.
[[gnu::always_inline]] inline int LaneBits(lane_index mask) {
#if defined(__AVX__)
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask));
#else
  return static_cast<int>((mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8));
#endif
}

// The first pass of the hard decision kept per lane while the entries go by:
// the lane's largest entry above -1.0, how many of its entries equal it, and
// the register of the first of them.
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
  [[gnu::always_inline]] void Join(unsigned char& ties, unsigned char& at) const {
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
    ties = static_cast<unsigned char>(total);
    at = static_cast<unsigned char>(lowest);
  }
};

// Normalises the Q entries at `source` by `total` into `target` (nothing is
// stored when target is null) and makes the first pass of their decision.
template <int Q, bool Stream>
[[gnu::always_inline]] inline void NormaliseAndDecide(const double* source, double total,
                                                      double* target, unsigned char& ties,
                                                      unsigned char& first) {
  if (!(total > 0.0)) {
    // The uniform message: every entry ties.
    const vec4 uniform = Broadcast(1.0 / Q);
#pragma GCC unroll 16
    for (int k = 0; k < Q / 4 && target != nullptr; ++k) {
      if constexpr (Stream) {
        StreamVec(target + 4 * k, uniform);
      } else {
        StoreVec(target + 4 * k, uniform);
      }
    }
    ties = static_cast<unsigned char>(Q);
    first = 0;
    return;
  }
  const vec4 divisor = Broadcast(total);
  lane_decision decision;
#pragma GCC unroll 16
  for (int k = 0; k < Q / 4; ++k) {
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
}

// One variable node of degree d over GF(Q), Q = 4 .. 64; D > 0 fixes the
// degree at compile time (D = d). The products are formed in the scratch
// storage, then normalised, decided and stored in one pass; the a-posteriori
// message is decided and not stored.
template <int Q, int D, bool Stream>
void UpdateVariableNode(variable_sweep_task& t, int v, int begin, int degree) {
  const int d = D > 0 ? D : degree;
  const int outputs = d + 1;
  double* product = t.scratch;
  vec4* prefix = reinterpret_cast<vec4*>(product + ((outputs + 3) & ~3) * Q);
  FormProducts<Q, D>(t.channel + static_cast<long long>(v) * Q,
                     t.leftbound + static_cast<long long>(begin) * Q, d, product, prefix);
  for (int group = 0; group < outputs; group += 4) {
    const double* m[4];
    for (int l = 0; l < 4; ++l) {
      const int i = group + l < outputs ? group + l : outputs - 1;
      m[l] = product + i * Q;
    }
    const vec4 sums = SumsOfFour<Q>(m);
    for (int l = 0; l < 4 && group + l < outputs; ++l) {
      const int i = group + l;
      double* target =
          i < d ? t.rightbound + static_cast<long long>(t.rightbound_position[begin + i]) * Q
                : nullptr;
      unsigned char ties = 0;
      unsigned char first = 0;
      NormaliseAndDecide<Q, Stream>(m[l], sums[l], target, ties, first);
      StoreDecision(t, v, begin, d, i, ties, first);
    }
  }
}

// Any q, entry by entry in the plain order: GF(2) and the fields without the
// transform (`leftbound_neutral`: every leftbound counts as all ones).
[[gnu::always_inline]] inline void UpdateVariableNodeAnyField(variable_sweep_task& t, int v) {
  const int q = t.q;
  const int begin = t.variable_start[v];
  const int d = t.variable_start[v + 1] - begin;
  const double* channel = t.channel + static_cast<long long>(v) * q;
  double* result = t.scratch;
  for (int i = 0; i <= d; ++i) {
    for (int k = 0; k < q; ++k) {
      result[k] = channel[k];
    }
    for (int m = 0; m < d && !t.leftbound_neutral; ++m) {
      if (m == i) {
        continue;
      }
      const double* incoming = t.leftbound + static_cast<long long>(begin + m) * q;
      for (int k = 0; k < q; ++k) {
        result[k] = result[k] * incoming[k];
      }
    }
    double sum = 0.0;
    for (int k = 0; k < q; ++k) {
      sum += result[k];
    }
    double* target =
        i < d ? t.rightbound + static_cast<long long>(t.rightbound_position[begin + i]) * q
              : result;
    for (int k = 0; k < q; ++k) {
      target[k] = sum > 0.0 ? result[k] / sum : 1.0 / q;
    }
    symbol_value ties = 0;
    symbol_value first = 0;
    RecordDecision(target, q, ties, first);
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
  for (int v = t.first; v < t.end; ++v) {
    const int begin = t.variable_start[v];
    const int d = t.variable_start[v + 1] - begin;
    if (!Stream && v + PREFETCH_NODES < t.end) {
      PrefetchTargets<Q>(t, t.variable_start[v + PREFETCH_NODES],
                         t.variable_start[v + PREFETCH_NODES + 1]);
    }
    // Small messages are read in sequence fast enough without help.
    if (Q >= 16 && v + PREFETCH_READS < t.end) {
      PrefetchReads<Q>(t, v + PREFETCH_READS);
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

[[gnu::always_inline]] inline void VariableSweepAnyField(variable_sweep_task& t) {
  if (!t.leftbound_neutral) {
    switch (t.q) {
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
      default:
        break;
    }
  }
  for (int v = t.first; v < t.end; ++v) {
    UpdateVariableNodeAnyField(t, v);
  }
}

}  // namespace
