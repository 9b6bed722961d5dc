// Check-node update of the belief-propagation decoder: leftbound messages from
// the rightbound ones in the Walsh-Hadamard domain, with forward and backward
// running products so that each edge gets the product over all the others.
#include <new>

#include "code/graph.h"
#include "common/fatal.h"
#include "decoder/decoder.h"
#include "decoder/workspace.h"

namespace {

// The transform below is the unscaled Walsh-Hadamard transform of 2^M
// entries, built from the butterflies (u, v) -> (u + v, u - v) of
// message::DFT2 on the same pairs and in the same stage order, so every entry
// is rounded exactly as there. Stages 0 and 1 run on four entries held in
// registers; with M fixed the remaining loops unroll.

// Stages 0 and 1 on the four entries a, b, c, d; the results go to x[0 .. 3].
inline void FirstTwoStages(double a, double b, double c, double d, double* x) {
  const double sum_ab = a + b;
  const double difference_ab = a - b;
  const double sum_cd = c + d;
  const double difference_cd = c - d;
  x[0] = sum_ab + sum_cd;
  x[1] = difference_ab + difference_cd;
  x[2] = sum_ab - sum_cd;
  x[3] = difference_ab - difference_cd;
}

// Stages 2 .. M-1, in place on x[0 .. 2^M - 1].
template <int M>
void LaterStages(double* x) {
  constexpr int q = 1 << M;
  for (int bit = 4; bit < q; bit <<= 1) {
    for (int block = 0; block < q; block += 2 * bit) {
      for (int i = block; i < block + bit; ++i) {
        const double u = x[i];
        const double v = x[i + bit];
        x[i] = u + v;
        x[i + bit] = u - v;
      }
    }
  }
}

// GF(2): the transform is the single butterfly of stage 0.
inline void OnlyStage(double a, double b, double* x) {
  x[0] = a + b;
  x[1] = a - b;
}

// In place on x[0 .. 2^M - 1].
template <int M>
void Transform(double* x) {
  if constexpr (M == 1) {
    return OnlyStage(x[0], x[1], x);
  }
  for (int i = 0; i < (1 << M); i += 4) {
    FirstTwoStages(x[i], x[i + 1], x[i + 2], x[i + 3], x + i);
  }
  LaterStages<M>(x);
}

// x[i] = source[row[i]] for i < 2^M, then transformed: the gathered entries
// go straight into the first two stages.
template <int M>
void GatherAndTransform(const double* source, const int* row, double* x) {
  if constexpr (M == 1) {
    return OnlyStage(source[row[0]], source[row[1]], x);
  }
  for (int i = 0; i < (1 << M); i += 4) {
    FirstTwoStages(source[row[i]], source[row[i + 1]], source[row[i + 2]], source[row[i + 3]],
                   x + i);
  }
  LaterStages<M>(x);
}

// target = factors times previous, entry by entry and in that operand order,
// over 2^M entries.
template <int M>
void MultiplyInto(const message& factors, const message& previous, message& target) {
  constexpr int q = 1 << M;
  target.count = q;
  for (int i = 0; i < q; ++i) {
    target[i] = factors[i] * previous[i];
  }
}

// The neutral start of the running products: count 2^M, every entry 1.0.
template <int M>
void SetAllOnes(message& m) {
  constexpr int q = 1 << M;
  m.count = q;
  for (int i = 0; i < q; ++i) {
    m[i] = 1.0;
  }
}

// The edge message of CheckToEdgeMessage over GF(2^M). The index negation is
// the identity in GF(2^m), so nothing moves after the transform.
template <int M>
const message& EdgeMessage(decoder_workspace& workspace, int j) {
  message& result = workspace.edge_result;
  MultiplyInto<M>(workspace.backward[j], workspace.forward[j], result);
  Transform<M>(result.prob);
  return result;
}

// check_node::Update over GF(2^M). The re-indexing reads each source entry
// straight from its product_table position, which gives the same entries as
// copying first and re-indexing from the copy.
template <int M>
void UpdateCheck(check_node& check, decoder_workspace& workspace) {
  constexpr int q = 1 << M;
  const int d = check.degree;
  for (int j = 0; j < d; ++j) {
    const edge& e = *check.edges[j];
    const int* row = GFq::product_table[GFq::inverse[e.label.val].val];
    message& permuted = workspace.permuted[j];
    permuted.count = q;
    GatherAndTransform<M>(e.rightbound.prob, row, permuted.prob);
  }
  SetAllOnes<M>(workspace.forward[0]);
  for (int k = 1; k < d; ++k) {
    MultiplyInto<M>(workspace.permuted[k - 1], workspace.forward[k - 1], workspace.forward[k]);
  }
  SetAllOnes<M>(workspace.backward[d - 1]);
  for (int k = d - 2; k >= 0; --k) {
    MultiplyInto<M>(workspace.permuted[k + 1], workspace.backward[k + 1], workspace.backward[k]);
  }
  for (int j = 0; j < d; ++j) {
    edge& e = *check.edges[j];
    const message& result = EdgeMessage<M>(workspace, j);
    const int* row = GFq::product_table[e.label.val];
    e.leftbound.count = q;
    for (int i = 0; i < q; ++i) {
      e.leftbound[i] = result[row[i]];
    }
  }
}

// The fields of 2^m elements, q = 2 included, have the transform; the
// other modulo-mode fields (odd primes) do not.
bool HasTransform() {
  return !GFq::modulo_mode || GFq::q == 2;
}

}  // namespace

decoder_workspace::decoder_workspace(int max_check_degree)
    : capacity(max_check_degree < 1 ? 1 : max_check_degree) {
  permuted.reset(new (std::nothrow) message[capacity]);
  forward.reset(new (std::nothrow) message[capacity]);
  backward.reset(new (std::nothrow) message[capacity]);
  if (!permuted || !forward || !backward) {
    Fail("Error allocating memory\n");
  }
}

const message& CheckToEdgeMessage(decoder_workspace& workspace, int j) {
  switch (HasTransform() ? GFq::log_2_q : 0) {
    case 1:
      return EdgeMessage<1>(workspace, j);
    case 2:
      return EdgeMessage<2>(workspace, j);
    case 3:
      return EdgeMessage<3>(workspace, j);
    case 4:
      return EdgeMessage<4>(workspace, j);
    case 5:
      return EdgeMessage<5>(workspace, j);
    case 6:
      return EdgeMessage<6>(workspace, j);
    default:
      // No transform exists for this field: message::DFT2 refuses it.
      workspace.edge_result = workspace.forward[j];
      workspace.edge_result.DFT2();
      return workspace.edge_result;
  }
}

// Only GF(2^m) has the transform; in the other fields the check nodes stay
// silent and the variable nodes keep their channel evidence.
void check_node::Update(decoder_workspace& workspace) {
  if (!HasTransform()) {
    return;
  }
  switch (GFq::log_2_q) {
    case 1:
      return UpdateCheck<1>(*this, workspace);
    case 2:
      return UpdateCheck<2>(*this, workspace);
    case 3:
      return UpdateCheck<3>(*this, workspace);
    case 4:
      return UpdateCheck<4>(*this, workspace);
    case 5:
      return UpdateCheck<5>(*this, workspace);
    case 6:
      return UpdateCheck<6>(*this, workspace);
    default:
      return;
  }
}
