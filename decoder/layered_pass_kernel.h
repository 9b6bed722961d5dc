// The layered pass of belief propagation: for each check node in index order,
// its check-node update (the sweep kernel on one node), then the visits of its
// variable nodes. Included by each build of the layered kernels (unnamed
// namespace: one copy per instruction set); the AVX-512 build forms, sums and
// normalises the messages of GF(8) to GF(64) eight doubles at a time, with
// the same operations on every entry.
//
// A visit forms the outgoing messages of the variable node in the plain order
// of one node: for edge i, the channel message times leftbound_k for k = 0 ..
// d-1, k != i, in that order, normalised (entries summed in index order from
// 0.0, divided by a sum above 0, else all 1.0 / q); the a-posteriori message
// the same over every k. The partial product channel * leftbound_0 * ... *
// leftbound_(i-1) is shared by every later edge, so it is formed once.
//
// What a visit leaves out gives the same doubles as forming it again: the
// message towards the check node just updated reads none of that node's
// leftbound messages, and was formed, from the same inputs, at the node's
// previous visit (so a first visit after new messages forms it as well, and
// so does a node with several edges to the check node, whose other edge
// changed); the a-posteriori message is read only after the pass, so only
// the last visit forms it. All products of a check node's visits are formed
// before any of them is normalised, four sums side by side.
#pragma once

#include "decoder/check_node_update.h"
#include "decoder/layered_sweep.h"
#include "decoder/variable_node_update.h"

namespace {

// The registers of the pass for GF(Q): eight doubles where this build forms
// the flooding sweep's products eight at a time, else four.
template <int Q>
using PassRegister = typename registers_of<WIDE_VARIABLE_NODES<Q>>::type;

// x = a * b, entry by entry, over Q entries (q at run time when Q is 0); x
// may be a.
template <int Q>
[[gnu::always_inline]] inline void MultiplyPair(const double* a, const double* b, double* x,
                                                int q) {
  if constexpr (Q >= 4) {
    using V = PassRegister<Q>;
    constexpr int L = LanesOf<V>;
#pragma GCC unroll 16
    for (int k = 0; k < Q; k += L) {
      StoreVec(x + k, LoadLanes<V>(a + k) * LoadLanes<V>(b + k));
    }
  } else {
    const int n = Q > 0 ? Q : q;
    for (int k = 0; k < n; ++k) {
      x[k] = a[k] * b[k];
    }
  }
}

// The messages of a visit's node: its channel message, its a-posteriori
// message and the leftbound message of its edge m.
template <int Q>
[[gnu::always_inline]] inline double* BlockOf(const layered_pass_task& t,
                                              const layered_visit& visit, int message, int q) {
  return t.variables + (static_cast<long long>(visit.block) + message) * (Q > 0 ? Q : q);
}

template <int Q>
[[gnu::always_inline]] inline const double* LeftboundOf(const layered_pass_task& t,
                                                        const layered_visit& visit, int m, int q) {
  return BlockOf<Q>(t, visit, 2 + m, q);
}

// Forms the products of one visit in `scratch` and lists its outputs at
// `out`; returns the scratch doubles used. Prefix m (channel * leftbound_0 *
// ... * leftbound_(m-1)) is the channel message for m = 0 and lies at
// scratch + (m - 1) * q above.
template <int Q>
[[gnu::always_inline]] inline long long FormVisit(const layered_pass_task& t,
                                                  const layered_visit& visit, double* scratch,
                                                  layered_output*& out) {
  const int q = Q > 0 ? Q : t.q;
  const int d = visit.degree;
  const bool every =
      (visit.flags & VISIT_SHARED) != 0 || (t.fresh && (visit.flags & VISIT_FIRST) != 0);
  const bool last = (visit.flags & VISIT_LAST) != 0;
  const double* channel = BlockOf<Q>(t, visit, 0, q);
  auto prefix = [&](int m) -> const double* {
    return m == 0 ? channel : scratch + static_cast<long long>(m - 1) * q;
  };
  // The longest prefix needed: the full product for the a-posteriori message,
  // else that of the last outgoing message formed.
  const int top = last ? d : (every || visit.own != d - 1 ? d - 1 : d - 2);
  for (int m = 1; m <= top; ++m) {
    MultiplyPair<Q>(prefix(m - 1), LeftboundOf<Q>(t, visit, m - 1, q),
                    scratch + static_cast<long long>(m - 1) * q, q);
  }
  double* product = scratch + static_cast<long long>(top > 0 ? top : 0) * q;
  for (int i = 0; i < d; ++i) {
    if (!every && i == visit.own) {
      continue;
    }
    const int p = visit.begin + i;
    const int edge = t.edge_of[p];
    out->target = t.rightbound + static_cast<long long>(t.check_position_of[p]) * q;
    out->ties = t.edge_ties + edge;
    out->first = t.edge_first + edge;
    out->visit = &visit;
    if (i == d - 1) {
      out->product = prefix(d - 1);
    } else {
      MultiplyPair<Q>(prefix(i), LeftboundOf<Q>(t, visit, i + 1, q), product, q);
      for (int m = i + 2; m < d; ++m) {
        MultiplyPair<Q>(product, LeftboundOf<Q>(t, visit, m, q), product, q);
      }
      out->product = product;
      product += q;
    }
    ++out;
  }
  if (last) {
    out->product = prefix(d);
    out->target = BlockOf<Q>(t, visit, 1, q);
    out->ties = t.app_ties + visit.variable;
    out->first = t.app_first + visit.variable;
    out->visit = &visit;
    ++out;
  }
  return product - scratch;
}

// The products of the listed outputs from `group` on, `Lanes` of them (the
// last one repeated past the end).
template <int Lanes>
[[gnu::always_inline]] inline void ListedGroup(const layered_output* outputs, int n, int group,
                                               const double** m) {
  for (int l = 0; l < Lanes; ++l) {
    m[l] = outputs[group + l < n ? group + l : n - 1].product;
  }
}

// Outputs summed side by side: eight where the build has wide registers for
// GF(Q), else four.
template <int Q>
constexpr int SummedLanes = WIDE_VARIABLE_NODES<Q> ? 8 : 4;

// The sums of a group of SummedLanes outputs, each in index order from 0.0,
// four to a vector.
template <int Q>
[[gnu::always_inline]] inline void SumsOfGroup(const double* const* m, vec4* sums) {
  if constexpr (SummedLanes<Q> == 8) {
#if defined(__AVX512F__)
    const vec8 both = SumsOfEight<Q>(m, m + 4);
    sums[0] = __builtin_shufflevector(both, both, 0, 1, 2, 3);
    sums[1] = __builtin_shufflevector(both, both, 4, 5, 6, 7);
#endif
  } else {
    sums[0] = SumsOfFour<Q>(m);
  }
}

// Normalises the n listed products into their targets and records their
// decisions: four or eight sums side by side for Q >= 4, one by one
// otherwise; whether every sum is trusted (TrustedSum).
template <int Q>
[[gnu::always_inline]] inline bool NormaliseListed(const layered_output* outputs, int n, int q) {
  if constexpr (Q >= 4) {
    constexpr int LANES = SummedLanes<Q>;
    lane_index trusted = {-1, -1, -1, -1};
    for (int group = 0; group < n; group += LANES) {
      const double* m[LANES];
      ListedGroup<LANES>(outputs, n, group, m);
      vec4 sums[LANES / 4];
      SumsOfGroup<Q>(m, sums);
      for (const vec4 s : sums) {
        trusted &= (s >= SMALLEST_TRUSTED_SUM) & (s <= LARGEST_DOUBLE);
      }
      for (int l = 0; l < LANES && group + l < n; ++l) {
        const layered_output& o = outputs[group + l];
        NormaliseAndDecide<Q, false>(o.product, sums[l / 4][l % 4], o.target, *o.ties, *o.first);
      }
    }
    return LaneBits(trusted) == 0xf;
  } else {
    bool trusted = true;
    for (int i = 0; i < n; ++i) {
      const layered_output& o = outputs[i];
      const double sum = SumInOrder(o.product, q);
      trusted = trusted && TrustedSum(sum);
      NormaliseBySumAndRecord(o.product, sum, q, o.target, *o.ties, *o.first);
    }
    return trusted;
  }
}

// The build of the layered pass that serves GF(Q): its own up to GF(64), the
// one for any field above.
template <int Q>
constexpr int PassFieldOf() {
  return Q >= 4 && Q <= LARGEST_REGISTER_Q ? Q : 0;
}

// A visit that forms every outgoing message of its node (and at its last
// visit the a-posteriori message) from careful products, as the flooding
// sweep does: directly in the plain order up to the direct degree, from
// running products in the outgoing messages themselves above it; normalised
// at once, as the pass for GF(Q) normalises. The task is a copy, so that the
// caller's never has its address taken.
template <int Q>
[[gnu::noinline, gnu::cold]] void VisitCarefullyOf(layered_pass_task t,
                                                   const layered_visit& visit) {
  const int d = visit.degree;
  const bool running = d > LARGEST_DIRECT_PRODUCT_DEGREE;
  const double* channel = BlockOf<Q>(t, visit, 0, Q);
  const double* leftbound = BlockOf<Q>(t, visit, 2, Q);
  auto target = [&t, &visit](int i) {
    return t.rightbound + static_cast<long long>(t.check_position_of[visit.begin + i]) * Q;
  };
  if (running) {
    FormRunningProductsInto<Q>(channel, leftbound, d, target, t.careful, t.careful + Q);
  } else {
    FormDirectProducts<Q, true>(channel, leftbound, d, t.careful);
  }
  layered_output* out = t.careful_outputs;
  for (int i = 0; i < d; ++i) {
    const int edge = t.edge_of[visit.begin + i];
    *out++ = {running ? target(i) : t.careful + static_cast<long long>(i) * Q, target(i),
              t.edge_ties + edge, t.edge_first + edge, &visit};
  }
  if ((visit.flags & VISIT_LAST) != 0) {
    *out++ = {running ? t.careful : t.careful + static_cast<long long>(d) * Q,
              BlockOf<Q>(t, visit, 1, Q), t.app_ties + visit.variable, t.app_first + visit.variable,
              &visit};
  }
  NormaliseListed<PassFieldOf<Q>()>(t.careful_outputs, static_cast<int>(out - t.careful_outputs),
                                    Q);
}

// The careful visit for the pass of GF(Q), or for Q = 0 of the field at run
// time: any power of two up to MAX_Q (only these have check-node updates).
template <int Q>
[[gnu::always_inline]] inline void VisitCarefully(const layered_pass_task& t,
                                                  const layered_visit& visit) {
  if constexpr (Q > 0) {
    VisitCarefullyOf<Q>(t, visit);
  } else {
    switch (t.q) {
      case 2:
        return VisitCarefullyOf<2>(t, visit);
      case 128:
        return VisitCarefullyOf<128>(t, visit);
      case 256:
        return VisitCarefullyOf<256>(t, visit);
      case 512:
        return VisitCarefullyOf<512>(t, visit);
      case 1024:
        return VisitCarefullyOf<1024>(t, visit);
      case 2048:
        return VisitCarefullyOf<2048>(t, visit);
      case 4096:
        return VisitCarefullyOf<4096>(t, visit);
      default:
        return;  // no check-node update: the plain products stand
    }
  }
}

// After a check node's plain products gave a sum that is not trusted: each
// visit with such a sum is done again carefully, over every message it
// formed (the plain products are still where they were listed).
template <int Q>
[[gnu::noinline, gnu::cold]] void VisitUntrustedAgain(layered_pass_task t,
                                                      const layered_output* outputs, int n) {
  const layered_visit* again = nullptr;
  for (int i = 0; i < n; ++i) {
    const layered_output& o = outputs[i];
    if (o.visit != again && !TrustedSum(SumInOrder(o.product, t.q))) {
      again = o.visit;
      VisitCarefully<Q>(t, *again);
    }
  }
}

// The update of check node c alone, by the sweep kernel of Q (any field when
// Q is 0).
template <int Q>
[[gnu::always_inline]] inline void UpdateOneCheck(const layered_pass_task& t, int c) {
  check_sweep_task one = t.check;
  one.first = c;
  one.end = c + 1;
  if constexpr (Q > 0) {
    CheckSweepOf<Q, false>(one);
  } else {
    CheckSweepAnyField(one);
  }
}

// Asks for the n doubles at m, to be read or (Write) written; prefetching
// changes no value.
template <int Write>
[[gnu::always_inline]] inline void PrefetchDoubles(const double* m, int n) {
  for (int k = 0; k < n; k += 8) {
    __builtin_prefetch(m + k, Write);
  }
}

// Check nodes ahead whose messages are asked for: the layered pass jumps
// between the messages of far-apart variable nodes, which the processor
// cannot foresee.
constexpr int LAYERED_PREFETCH_CHECKS = 3;

// Asks for what check node c and its visits will read and write.
template <int Q>
[[gnu::always_inline]] inline void PrefetchCheck(const layered_pass_task& t, int c) {
  const int q = Q > 0 ? Q : t.q;
  const int begin = t.check_start[c];
  const int end = t.check_start[c + 1];
  PrefetchDoubles<0>(t.rightbound + static_cast<long long>(begin) * q, (end - begin) * q);
  for (int p = begin; p < end; ++p) {
    const layered_visit& visit = t.visits[p];
    PrefetchDoubles<1>(BlockOf<Q>(t, visit, 0, q), (visit.degree + 2) * q);
    for (int i = 0; i < visit.degree; ++i) {
      if (i != visit.own) {
        const int at = visit.begin + i;
        PrefetchDoubles<1>(t.rightbound + static_cast<long long>(t.check_position_of[at]) * q, q);
      }
    }
  }
}

// The task is copied into a local, so that its fields stay in registers.
template <int Q>
void LayeredPassOf(const layered_pass_task& task) {
  const layered_pass_task t = task;
  for (int c = 0; c < t.checks; ++c) {
    const int begin = t.check_start[c];
    const int end = t.check_start[c + 1];
    if (c + LAYERED_PREFETCH_CHECKS < t.checks) {
      PrefetchCheck<Q>(t, c + LAYERED_PREFETCH_CHECKS);
    }
    if (begin == end) {
      continue;
    }
    if (t.has_check_update) {
      UpdateOneCheck<Q>(t, c);
    }
    double* scratch = t.products;
    layered_output* out = t.outputs;
    for (int p = begin; p < end; ++p) {
      const int flags = t.visits[p].flags;
      if ((flags & VISIT_REPEAT) != 0) {
        continue;
      }
      if ((flags & VISIT_CAREFUL) != 0) [[unlikely]] {
        VisitCarefully<Q>(t, t.visits[p]);
      } else {
        scratch += FormVisit<Q>(t, t.visits[p], scratch, out);
      }
    }
    const int listed = static_cast<int>(out - t.outputs);
    if (!NormaliseListed<Q>(t.outputs, listed, t.q)) [[unlikely]] {
      VisitUntrustedAgain<Q>(t, t.outputs, listed);
    }
  }
}

[[gnu::always_inline]] inline void LayeredPassAnyField(const layered_pass_task& t) {
  switch (t.q) {
    case 4:
      return LayeredPassOf<4>(t);
    case 8:
      return LayeredPassOf<8>(t);
    case 16:
      return LayeredPassOf<16>(t);
    case 32:
      return LayeredPassOf<32>(t);
    case 64:
      return LayeredPassOf<64>(t);
    default:
      return LayeredPassOf<0>(t);
  }
}

}  // namespace
