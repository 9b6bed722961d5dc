// The layered schedule of every decoder: the messages laid out for it, the
// visit lists of a graph (which outgoing messages each check node's update
// makes its variable nodes form) and the pass over them, through the layered
// kernels for belief propagation and through the log-domain node updates for
// extended min-sum and min-max.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "code/graph.h"
#include "decoder/layered_sweep.h"
#include "decoder/log_domain_updates.h"
#include "decoder/node_updates.h"

class galois_field;

// The messages of the layered schedule, in 64-byte aligned storage. A
// visit reads and writes the messages of one variable node, so each node's
// lie together: its channel message, its a-posteriori message, then the
// leftbound messages of its edges in edge order. Rightbound messages lie by
// check position, as the check-node update reads them.
class layered_schedule {
 public:
  // Over `field`, which must outlive it: belief propagation, or with
  // `log_domain` the log-domain decoder of `parameters`; `kernels` chooses
  // the build of the layered pass of belief propagation.
  layered_schedule(const galois_field& field, kernel_set kernels, bool log_domain,
                   const log_check_parameters& parameters);
  ~layered_schedule();
  layered_schedule(const layered_schedule&) = delete;
  layered_schedule& operator=(const layered_schedule&) = delete;

  // Room for the messages of a graph of these sizes; ends the process when
  // the memory cannot be had.
  void Reserve(const graph_sizes& sizes);
  // The layout and visit lists of a matched graph; `check_position` gives
  // each edge's check position, `labels` and `log_labels` each check
  // position's label.
  void Attach(const bipartite_graph& graph, const std::vector<int>& check_position,
              const std::vector<symbol_value>& labels, const std::vector<int>& log_labels);

  // The messages of variable node v and of edge j. Handing one out lets the
  // next pass form every outgoing message at each node's first visit, since
  // it may be changed from outside.
  std::span<double> Channel(int v);
  std::span<double> App(int v);
  std::span<double> Leftbound(int j);
  std::span<double> Rightbound(int j);
  void FillLeftbound(double value);
  // Every message is about to be set anew: the next messages handed out
  // need not hold what the last pass left.
  void Restart();
  // The same for reading, with no effect on the next pass. Of the
  // log-domain decoder they give only the messages whose decision has ties
  // to draw among.
  const double* AppOf(int v) const;
  const double* RightboundOf(int j) const;

  // One pass over every check node in index order; the first pass of each
  // decision goes to the records given (per edge and per variable node).
  void Pass(symbol_value* edge_ties, symbol_value* edge_first, symbol_value* app_ties,
            symbol_value* app_first);

 private:
  struct aligned_free {
    void operator()(double* p) const;
  };
  using aligned_doubles = std::unique_ptr<double[], aligned_free>;
  static void AllocateAligned(aligned_doubles& storage, std::size_t& size, std::size_t doubles);
  // Where node v's messages start, in messages of q doubles.
  long long BlockOf(int v) const;
  double* MessageAt(long long message) const { return variables_.get() + message * q_; }
  // Before a message is handed out: the full messages of the log-domain
  // decoder brought up to date from its cut ones.
  void Open();
  void ReserveLogMessages(const graph_sizes& sizes);
  void LogAttach();
  void LogPass(symbol_value* edge_ties, symbol_value* edge_first, symbol_value* app_ties,
               symbol_value* app_first);
  void CutGivenRightbound(int c);
  void PrefetchVisitReads(int c) const;
  void PrefetchVisitWrites(int c) const;
  void LogVisit(int c, int p, symbol_value* edge_ties, symbol_value* edge_first,
                symbol_value* app_ties, symbol_value* app_first);
  void ExpandLogMessages();

  const galois_field* field_ = nullptr;
  int q_ = 0;
  layered_pass pass_ = LayeredPassPortable;
  bool has_check_update_ = false;
  bool log_domain_ = false;
  log_check_parameters parameters_;
  struct log_messages;
  std::unique_ptr<log_messages> log_;  // the cut messages of the log-domain decoder
  const int* log_labels_ = nullptr;
  bool fresh_ = true;
  bool stale_ = false;  // the full log-domain messages lag behind the cut ones
  const bipartite_graph* graph_ = nullptr;
  const symbol_value* labels_ = nullptr;
  const int* check_position_ = nullptr;
  update_tables tables_;
  std::unique_ptr<update_scratch> check_scratch_;
  aligned_doubles variables_;  // per variable node: channel, app, leftbound of each edge
  std::size_t variables_size_ = 0;
  aligned_doubles rightbound_;  // per check position
  std::size_t rightbound_size_ = 0;
  std::vector<layered_visit> visits_;   // per check position
  std::vector<int> check_position_of_;  // per variable position
  std::vector<int> leftbound_slot_;     // per check position: its message in variables_
  std::vector<int> slot_of_edge_;       // per edge: its leftbound message in variables_
  std::vector<double> products_;        // the products of one check node's visits
  std::vector<layered_output> outputs_;
  std::vector<double> careful_;  // the products of one careful visit
  std::vector<layered_output> careful_outputs_;
};
