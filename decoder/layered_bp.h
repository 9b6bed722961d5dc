// Belief propagation on the layered schedule: the visit lists of a graph (which
// outgoing messages each check node's update makes its variable nodes form)
// and the pass over them through the layered kernels.
#pragma once

#include <memory>
#include <vector>

#include "code/graph.h"
#include "decoder/layered_sweep.h"
#include "decoder/node_updates.h"

// The messages of a general decoder that a layered pass reads and writes:
// channel and a-posteriori messages per variable node, decision records per
// edge, rightbound messages per check position, and leftbound messages per
// variable position (LeftboundSlot), so that each visit reads those of its
// node in one piece.
struct layered_messages {
  const double* channel = nullptr;
  double* leftbound = nullptr;
  double* rightbound = nullptr;
  double* app = nullptr;
  symbol_value* edge_ties = nullptr;
  symbol_value* edge_first = nullptr;
  symbol_value* app_ties = nullptr;
  symbol_value* app_first = nullptr;
};

class layered_bp {
 public:
  // For the current field (GFq::Initialize having run); `portable` chooses the
  // portable kernels even where the processor has AVX2.
  layered_bp(int q, bool portable);
  ~layered_bp();
  layered_bp(const layered_bp&) = delete;
  layered_bp& operator=(const layered_bp&) = delete;

  // The visit lists of a matched graph; `check_position` gives each edge's
  // check position and `labels` each check position's label.
  void Attach(const bipartite_graph& graph, const std::vector<int>& check_position,
              const std::vector<symbol_value>& labels);
  // The next pass forms every outgoing message at each node's first visit:
  // the messages may have been set from outside since the last pass.
  void ForgetPass() { fresh_ = true; }
  // Where the leftbound message of edge j lies, in messages.
  int LeftboundSlot(int j) const { return variable_position_[j]; }
  // One pass over every check node in index order.
  void Pass(const layered_messages& messages);

 private:
  int q_ = 0;
  bool avx2_ = false;
  bool has_check_update_ = false;
  bool fresh_ = true;
  const bipartite_graph* graph_ = nullptr;
  const symbol_value* labels_ = nullptr;
  update_tables tables_;
  std::unique_ptr<update_scratch> check_scratch_;
  std::vector<layered_visit> visits_;
  std::vector<int> check_position_of_;  // per variable position
  std::vector<int> variable_position_;  // per edge
  std::vector<int> leftbound_slot_;     // per check position: its variable position
  std::vector<double> products_;        // the products of one check node's visits
  std::vector<layered_output> outputs_;
};
