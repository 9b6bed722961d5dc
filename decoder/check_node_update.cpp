// Check-node update of the belief-propagation decoder: leftbound messages from
// the rightbound ones in the Walsh-Hadamard domain, with forward and backward
// running products so that each edge gets the product over all the others.
#include <new>

#include "code/graph.h"
#include "common/fatal.h"
#include "decoder/decoder.h"
#include "decoder/workspace.h"

namespace {

// Sets the first q entries of m to 1.0 and its count to q.
void SetAllOnes(message& m, int q) {
  m.count = q;
  for (int i = 0; i < q; ++i) {
    m[i] = 1.0;
  }
}

// target = source re-indexed: target[i] = source[row[i]] for the count
// entries of source, where row is a product_table row (i times a fixed
// element). Equal to copying, then re-indexing from the unchanged copy.
void Reindex(const message& source, const int* row, message& target) {
  target.count = source.count;
  for (int i = 0; i < source.count; ++i) {
    target[i] = source[row[i]];
  }
}

// target = factors times previous, entry by entry, in that operand order.
void MultiplyInto(const message& factors, const message& previous, message& target) {
  target.count = previous.count;
  for (int i = 0; i < previous.count; ++i) {
    target[i] = factors[i] * previous[i];
  }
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
  message& result = workspace.edge_result;
  result.count = GFq::q;
  result = workspace.forward[j];
  MultiplyInto(workspace.backward[j], result, result);
  result.DFT2();
  // The check makes h_j x_j minus the sum of the other terms; in GF(2^m)
  // minus is the identity, so only modulo mode moves entries.
  if (GFq::modulo_mode) {
    const message unnegated = result;
    for (int i = 0; i < result.count; ++i) {
      result[i] = unnegated[-GFq(i)];
    }
  }
  return result;
}

void check_node::Update(decoder_workspace& workspace) {
  if (GFq::q_is_prime) {
    return;
  }
  const int q = GFq::q;
  const int d = degree;
  for (int j = 0; j < d; ++j) {
    const edge& e = *edges[j];
    message& permuted = workspace.permuted[j];
    Reindex(e.rightbound, GFq::product_table[GFq::inverse[e.label.val].val], permuted);
    permuted.DFT2();
  }
  SetAllOnes(workspace.forward[0], q);
  for (int k = 1; k < d; ++k) {
    MultiplyInto(workspace.permuted[k - 1], workspace.forward[k - 1], workspace.forward[k]);
  }
  SetAllOnes(workspace.backward[d - 1], q);
  for (int k = d - 2; k >= 0; --k) {
    MultiplyInto(workspace.permuted[k + 1], workspace.backward[k + 1], workspace.backward[k]);
  }
  for (int j = 0; j < d; ++j) {
    edge& e = *edges[j];
    Reindex(CheckToEdgeMessage(workspace, j), GFq::product_table[e.label.val], e.leftbound);
  }
}
