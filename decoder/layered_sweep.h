// The layered pass of belief propagation over raw arrays, in three builds of
// the same source (portable, for processors with AVX2 and for those with
// AVX-512): every check node in index order, each followed at once by the
// updates of its variable nodes' outgoing messages, with the doubles of the
// plain per-node order.
#pragma once

#include "decoder/sweep_kernels.h"
#include "gf/gfq.h"

// What a variable node does when a check node it belongs to has been updated.
enum layered_visit_flags : int {
  // Its first check node in index order: its first update after new messages
  // must form every outgoing message.
  VISIT_FIRST = 1,
  // It has several edges to this check node: every outgoing message changes.
  VISIT_SHARED = 2,
  // Its last visit in a pass: the a-posteriori message is formed here.
  VISIT_LAST = 4,
  // An earlier edge of the same check node already updated it.
  VISIT_REPEAT = 8,
  // Its plain products could leave the range of doubles: each visit forms
  // every message from careful products (running products above the direct
  // degree), as the flooding sweep does for such a node.
  VISIT_CAREFUL = 16,
};

// The visit of check position p to its variable node: the node, the range of
// its variable positions, where its messages start (in messages of q
// doubles: channel, a-posteriori, then the leftbound message of each edge),
// the place of p's edge among its edges and the flags.
struct layered_visit {
  int variable = 0;
  int begin = 0;
  int degree = 0;
  int block = 0;
  int own = 0;
  int flags = 0;
};

// One message that a check node's visits produce, before normalisation:
// where its product lies, where the normalised message goes and where its
// decision's first pass is recorded, and the visit that formed it.
struct layered_output {
  const double* product = nullptr;
  double* target = nullptr;
  symbol_value* ties = nullptr;
  symbol_value* first = nullptr;
  const layered_visit* visit = nullptr;
};

// Scratch doubles and outputs that one check node of the graph needs at
// most: `doubles` = sum over its visits of (2 * degree + 1) * q. The careful
// scratch serves the careful visit of any one node of the graph (a node with
// plain products too is visited again carefully after a sum that is not
// trusted): CarefulScratchDoubles(q, d) doubles for a node of degree d, and
// d + 1 outputs.
struct layered_pass_task {
  int q = 0;
  int checks = 0;
  const int* check_start = nullptr;        // M + 1 ranges of check positions
  const layered_visit* visits = nullptr;   // per check position
  double* variables = nullptr;             // the messages of each variable node, by block
  double* rightbound = nullptr;            // q doubles per check position
  const int* edge_of = nullptr;            // per variable position: its edge
  const int* check_position_of = nullptr;  // per variable position: its check position
  symbol_value* edge_ties = nullptr;       // per edge
  symbol_value* edge_first = nullptr;
  symbol_value* app_ties = nullptr;  // per variable node
  symbol_value* app_first = nullptr;
  // Whether the messages are new since the last pass (every first visit then
  // forms all outgoing messages).
  bool fresh = true;
  // The check-node update of one node (first and end are set per node, the
  // leftbound messages go to the variable nodes' blocks); with
  // `has_check_update` false (fields without the transform) no leftbound
  // message changes.
  check_sweep_task check;
  bool has_check_update = false;
  double* products = nullptr;         // scratch doubles, 32-byte aligned
  layered_output* outputs = nullptr;  // scratch outputs
  double* careful = nullptr;
  layered_output* careful_outputs = nullptr;
};

// Whether the visits of a node of this degree over GF(q) may take plain
// products (checked by their sums), as in the flooding sweep.
bool LayeredTakesPlainProducts(int q, int degree);

// Direct products need a slot for each output, running products two.
inline long long CarefulScratchDoubles(int q, int degree) {
  const long long slots = degree <= LARGEST_DIRECT_PRODUCT_DEGREE ? degree + 1LL : 2LL;
  return slots * q;
}

void LayeredPassPortable(const layered_pass_task& task);
void LayeredPassAvx2(const layered_pass_task& task);
void LayeredPassAvx512(const layered_pass_task& task);

using layered_pass = void (*)(const layered_pass_task&);

// The build of the layered pass that `kernels` asks for, as far as the
// processor has it (as SweepKernelsOf chooses the sweeps).
layered_pass LayeredPassFor(kernel_set kernels);
