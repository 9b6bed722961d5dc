// The plain decoder of the tests, written from the rules step by step.
#include "tests/decoder/reference_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/random.h"
#include "gf/gfq.h"

namespace reference {

// Messages are plain probability vectors: check nodes combine them by transform, variable nodes by
// entrywise products, and a decider turns them into symbols. The decoder class joins these steps
// on a graph: the check sweep reads rightbound and writes leftbound, and the variable sweep does
// the reverse and returns an error rate in which symbol 0 counts as correct. Check outputs stay
// unscaled until the variable nodes normalise their products. The order of multiplications,
// additions and decisions is part of the result, since it fixes the rounding and which tie takes
// which random draw.
void Normalize(msg& m) {
  if (m.empty()) {
    return;
  }
  double sum = 0.0;
  for (size_t i = 0; i < m.size(); ++i) {
    sum += m[i];
  }
  for (size_t i = 0; i < m.size(); ++i) {
    // A negative or NaN sum fails the test just as zero does and also gives the uniform vector,
    // 0.25 each for four entries.
    m[i] = sum > 0.0 ? m[i] / sum : 1.0 / static_cast<double>(m.size());
  }
}

// Needs one entry per symbol of the current field. {1, 2, 3, 4} becomes {3, -1, 7, -1} after stage
// 0 and {10, -2, -4, 0} after stage 1; a second transform gives {4, 8, 12, 16}, the input times q.
void DFT2(msg& m) {
  const int count = static_cast<int>(m.size());
  for (int s = 0; s < GFq::log_2_q; ++s) {
    const int b = 1 << s;
    const msg t = m;
    for (int i = 0; i < count; ++i) {
      if ((i & b) == 0) {
        m[i] = t[i] + t[i + b];
      } else {
        m[i] = t[i - b] - t[i];
      }
    }
  }
}

// Turns the convolution over the other edges into a product of transforms. At least one edge is
// needed, as forward[0] is set unconditionally, and labels must be non-zero to have an inverse.
std::vector<msg> CheckNodeUpdate(const std::vector<msg>& rightbound,
                                 const std::vector<int>& labels) {
  const int q = GFq::q;
  if ((q & (q - 1)) != 0) {
    return {};
  }
  const int d = static_cast<int>(labels.size());
  std::vector<msg> permuted(d), forward(d), backward(d), leftbound(d);
  for (int j = 0; j < d; ++j) {
    permuted[j] = rightbound[j];
    const msg unchanged = permuted[j];
    for (int i = 0; i < q; ++i) {
      // Entry i becomes the probability that label times symbol equals i, so the check is a plain
      // sum from here on.
      permuted[j][i] = unchanged[(GFq(i) * GFq::inverse[labels[j]]).val];
    }
  }
  for (int j = 0; j < d; ++j) {
    DFT2(permuted[j]);
  }
  // forward[k] is the product of transforms 0 to k-1 and backward[k] that of k+1 to d-1.
  // Multiplying the two leaves out edge k without a division, which a zero transform entry would
  // spoil.
  forward[0] = msg(q, 1.0);
  for (int k = 1; k < d; ++k) {
    forward[k] = forward[k - 1];
    for (int i = 0; i < q; ++i) {
      forward[k][i] = permuted[k - 1][i] * forward[k][i];
    }
  }
  backward[d - 1] = msg(q, 1.0);
  for (int k = d - 2; k >= 0; --k) {
    backward[k] = backward[k + 1];
    for (int i = 0; i < q; ++i) {
      backward[k][i] = permuted[k + 1][i] * backward[k][i];
    }
  }
  for (int j = 0; j < d; ++j) {
    msg result = forward[j];
    for (int i = 0; i < q; ++i) {
      result[i] = backward[j][i] * result[i];
    }
    // The transform is its own inverse up to a factor q, which is left in: inputs that sum to 1
    // give outputs that sum to about q.
    DFT2(result);
    const msg unnegated = result;
    for (int i = 0; i < q; ++i) {
      result[i] = unnegated[(-GFq(i)).val];
    }
    leftbound[j] = result;
    const msg unindexed = leftbound[j];
    for (int i = 0; i < q; ++i) {
      // Undoes the label permutation, so the entry is again indexed by the edge's own symbol.
      leftbound[j][i] = unindexed[(GFq(i) * GFq(labels[j])).val];
    }
  }
  return leftbound;
}

namespace {

// The exponent of a normal or infinite double, none (false) for a zero or a
// subnormal one.
bool ExponentOf(double x, int& e) {
  if (std::fpclassify(x) == FP_ZERO || std::fpclassify(x) == FP_SUBNORMAL) {
    return false;
  }
  // 1024 is one above the exponent of the largest finite double; a NaN gets it too.
  e = std::isfinite(x) ? std::ilogb(x) : 1024;
  return true;
}

// x * factor, entry by entry, x first multiplied by 2^s when the largest
// exponent e of a product of two normal entries lies outside [-64, 64]:
// s = -e held to [-1022, 1022] and to at most 1022 minus the largest
// exponent of a normal entry of x.
void MultiplyInRange(msg& x, const msg& factor) {
  // Exponents are often negative, so a maximum started at 0 would be wrong; found marks the first
  // real pair.
  bool found = false;
  int largest_pair = 0;
  int largest_own = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    int ex = 0;
    int ef = 0;
    if (ExponentOf(x[k], ex) && ExponentOf(factor[k], ef)) {
      largest_pair = found ? std::max(largest_pair, ex + ef) : ex + ef;
      largest_own = found ? std::max(largest_own, ex) : ex;
      found = true;
    }
  }
  // Entries whose factor is zero or subnormal were passed over above, but they are scaled as well
  // and must not overflow.
  for (size_t k = 0; k < x.size(); ++k) {
    int ex = 0;
    if (found && ExponentOf(x[k], ex)) {
      largest_own = std::max(largest_own, ex);
    }
  }
  if (found && (largest_pair < -64 || largest_pair > 64)) {
    // For a largest pair of -1000 and a largest own exponent of 100, s is min(1000, 922) = 922,
    // which lifts that entry to exponent 1022, still finite.
    const int s = std::clamp(std::min(-largest_pair, 1022 - largest_own), -1022, 1022);
    for (double& entry : x) {
      entry = entry * std::ldexp(1.0, s);
    }
  }
  for (size_t k = 0; k < x.size(); ++k) {
    x[k] = x[k] * factor[k];
  }
}

}  // namespace

namespace {

// The product of the channel message and every leftbound message but
// `excluded`, in edge order, unnormalised; in range when `careful`.
msg ProductExcept(const msg& channel, const std::vector<msg>& leftbound, int excluded,
                  bool careful) {
  msg result = channel;
  for (int i = 0; i < static_cast<int>(leftbound.size()); ++i) {
    if (i == excluded) {
      continue;
    }
    if (careful) {
      MultiplyInRange(result, leftbound[i]);
    } else {
      for (size_t k = 0; k < result.size(); ++k) {
        result[k] = result[k] * leftbound[i][k];
      }
    }
  }
  return result;
}

// Whether a node takes its plain products: degree * log2(q) below 880 and the
// sum of every one of its products in [2^-128, the largest double].
bool TakesPlainProducts(const msg& channel, const std::vector<msg>& leftbound) {
  const int d = static_cast<int>(leftbound.size());
  // With q = 64, degree 146 gives 876 and may stay plain, while degree 147 gives 882 and does not.
  if (d * std::ilogb(static_cast<double>(channel.size())) >= 880) {
    return false;
  }
  for (int excluded = -1; excluded < d; ++excluded) {
    double sum = 0.0;
    for (double x : ProductExcept(channel, leftbound, excluded, false)) {
      sum += x;
    }
    // Written as a negation so that a NaN sum is refused too.
    if (!(sum >= 0x1p-128 && sum <= std::numeric_limits<double>::max())) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The choice between plain and careful looks at all products of the node, not just the one asked
// for, so its outputs are formed the same way. With silent_checks the leftbound entries are never
// read.
msg CombineExcept(const msg& channel, const std::vector<msg>& leftbound, int excluded,
                  bool silent_checks) {
  msg result = silent_checks ? channel
                             : ProductExcept(channel, leftbound, excluded,
                                             !TakesPlainProducts(channel, leftbound));
  Normalize(result);
  return result;
}

int decider::Decide(const msg& m) {
  if (m.empty()) {
    return remembered;
  }
  // Entries are expected above -1.0; if none is, as with all NaN, the former decision is returned.
  double max = -1.0;
  int ties = 0;
  for (int i = 0; i < static_cast<int>(m.size()); ++i) {
    if (m[i] > max) {
      max = m[i];
      remembered = i;
      ties = 1;
    } else if (m[i] == max) {
      ++ties;
    }
  }
  if (ties >= 2) {
    // p picks the p-th tied entry: for {0.1, 0.3, 0.3}, p = 2 gives symbol 2. Without a tie
    // nothing is drawn.
    const int p = 1 + uniform_int(ties);
    int seen = 0;
    for (int i = 0; i < static_cast<int>(m.size()); ++i) {
      if (m[i] == max && ++seen == p) {
        remembered = i;
        break;
      }
    }
  }
  return remembered;
}

// Keeps a reference to the graph, which must outlive the decoder. The leftbound messages start
// empty, so unless the checks are silent a check sweep must come before the first variable sweep.
decoder::decoder(const bipartite_graph& g, int field_size, const std::vector<msg>& channel_messages)
    : graph(g),
      q(field_size),
      silent_checks((field_size & (field_size - 1)) != 0),
      channel(channel_messages),
      rightbound(g.E),
      leftbound(g.E) {
  for (int j = 0; j < g.E; ++j) {
    rightbound[j] = channel[g.edge_variable[j]];
  }
}

double decoder::InitialSER() {
  double correct = 0;
  for (int v = 0; v < graph.N; ++v) {
    if (decisions.Decide(channel[v]) == 0) {
      correct += 1;
    }
  }
  return 1 - correct / graph.N;
}

void decoder::CheckNodeSweep() {
  for (int c = 0; c < graph.M; ++c) {
    if (graph.CheckDegree(c) == 0 || silent_checks) {
      continue;
    }
    std::vector<msg> incoming;
    std::vector<int> labels;
    for (int p = graph.check_start[c]; p < graph.check_start[c + 1]; ++p) {
      incoming.push_back(rightbound[graph.check_edges[p]]);
      labels.push_back(graph.edge_label[graph.check_edges[p]]);
    }
    const std::vector<msg> outgoing = CheckNodeUpdate(incoming, labels);
    for (int p = graph.check_start[c]; p < graph.check_start[c + 1]; ++p) {
      leftbound[graph.check_edges[p]] = outgoing[p - graph.check_start[c]];
    }
  }
}

double decoder::VariableNodeSweepAndRate() {
  for (int v = 0; v < graph.N; ++v) {
    std::vector<msg> incoming;
    for (int p = graph.variable_start[v]; p < graph.variable_start[v + 1]; ++p) {
      incoming.push_back(leftbound[graph.variable_edges[p]]);
    }
    for (int p = graph.variable_start[v]; p < graph.variable_start[v + 1]; ++p) {
      rightbound[graph.variable_edges[p]] =
          CombineExcept(channel[v], incoming, p - graph.variable_start[v], silent_checks);
    }
    // The returned symbol is dropped, but the call still updates the remembered decision and takes
    // a draw on a tie, ahead of the edge decisions below.
    decisions.Decide(CombineExcept(channel[v], incoming, -1, silent_checks));
  }
  double correct = 0;
  for (int j = 0; j < graph.E; ++j) {
    if (decisions.Decide(rightbound[j]) == 0) {
      correct += 1;
    }
  }
  return 1 - correct / graph.E;
}

}  // namespace reference
