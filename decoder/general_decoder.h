// The decoders beside flooding belief propagation: extended min-sum and
// min-max in the log domain, on the flooding or the layered schedule, and
// belief propagation on the layered schedule. Same loop, rates, stopping
// rules and tie draws as the flooding decoder; the result never depends on
// the number of threads.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "code/graph.h"
#include "code/mapping.h"
#include "decoder/decoder.h"
#include "decoder/decoder_choice.h"
#include "decoder/log_domain_updates.h"

class Channel;
class galois_field;
class random_source;
class thread_pool;
class layered_schedule;
class node_updates;
class update_scratch;
struct real_vector;

class general_decoder {
 public:
  // Flooding sweeps share the nodes among the threads of `pool` (when
  // given); the layered schedule runs on the calling thread. It works over
  // the current field of GFq (taken when it reserves) and draws its ties from
  // the process-wide generator.
  general_decoder(const decoder_choice& choice, thread_pool* pool = nullptr,
                  kernel_set kernels = kernel_set::fastest);
  // The same over `field`, drawing its ties from `ties`; both must outlive
  // the decoder. Such a decoder reads no process-wide state.
  general_decoder(const galois_field& field, random_source& ties, const decoder_choice& choice,
                  thread_pool* pool = nullptr, kernel_set kernels = kernel_set::fastest);
  ~general_decoder();
  general_decoder(const general_decoder&) = delete;
  general_decoder& operator=(const general_decoder&) = delete;

  // As bp_decoder's: room before the matching, then the matched graph.
  void Reserve(const graph_sizes& sizes);
  void Attach(const bipartite_graph& graph);
  // Channel messages (likelihoods for bp, ratios for the log-domain
  // decoders), copied to every rightbound message.
  void Init_Messages(Channel& channel, const mapping& map, const real_vector& outputs);
  decode_result Decode(int max_iterations, decode_observer& observer,
                       stop_rule rule = stop_rule::rightbound);

  double InitialSER();
  // One iteration: the sweeps of the schedule, then the decisions (the
  // a-posteriori ones by node, then the rightbound ones by edge); returns the
  // rightbound rate.
  double Iterate();

  void ForgetLastDecision() { last_decision_ = 0; }
  // The a-posteriori decision of every node after the last iteration (the
  // initial decisions before any).
  void FinalDecisions(std::vector<symbol_value>& decisions);
  bool ParityChecksSatisfied();

  // The messages of variable node v and of edge j. The log-domain decoders
  // pass cut messages between the nodes and keep a full rightbound message
  // only where its decision has ties to draw among, and no full leftbound one.
  std::span<double> ChannelMessage(int v);
  std::span<double> Rightbound(int j);
  std::span<double> Leftbound(int j);
  bool LogDomain() const { return choice_.kind != decoder_kind::bp; }

 private:
  struct worker;
  truncated_message RightList(int position);
  truncated_message LeftList(int j);
  void UpdateLogCheck(int c, worker& w);
  void UpdateLogVariable(int v, worker& w);
  int Decision(const double* m);
  int RecordedDecision(const double* m, symbol_value ties, symbol_value first);
  void Record(const double* m, symbol_value& ties, symbol_value& first) const;
  void UpdateCheck(int c, worker& w);
  void UpdateVariable(int v, worker& w);
  void FloodingSweeps();
  void LayeredPass();
  double Decisions();
  bool Layered() const { return choice_.layered; }
  double* AppMessage(int v);
  const double* RightboundMessage(int j) const;

  const galois_field* given_field_ = nullptr;
  const galois_field* field_ = nullptr;  // the field of the reserved arrays
  random_source* ties_ = nullptr;
  decoder_choice choice_;
  log_check_parameters parameters_;
  thread_pool* pool_ = nullptr;
  kernel_set kernels_ = kernel_set::fastest;
  bool portable_ = false;
  int q_ = 0;
  bool has_transform_ = false;
  const bipartite_graph* graph_ = nullptr;
  int N_ = 0;
  int E_ = 0;
  int last_decision_ = 0;
  std::vector<double> channel_;     // N * q
  std::vector<double> app_;         // N * q
  std::vector<double> rightbound_;  // E * q, check order
  std::vector<double> leftbound_;   // E * q, edge order (bp)
  // The log-domain decoders' cut messages: nm entries per edge, the
  // rightbound ones in check order, the leftbound ones in edge order.
  int nm_ = 0;
  std::vector<double> right_value_;
  std::vector<int> right_symbol_;
  std::vector<int> right_count_;
  std::vector<double> left_value_;
  std::vector<int> left_symbol_;
  std::vector<int> left_count_;
  std::vector<double> left_fill_;
  std::vector<int> check_position_;
  std::vector<int> labels_;              // check order
  std::vector<symbol_value> bp_labels_;  // check order, for the bp kernels
  // The first pass of every message's decision, made where the message is
  // written: how many entries tie for the best and the first of them.
  std::vector<symbol_value> edge_ties_, edge_first_;  // per edge
  std::vector<symbol_value> app_ties_, app_first_;    // per variable node
  std::vector<symbol_value> decision_;                // per variable node
  std::vector<symbol_value> checked_;                 // per variable node, for the parity rule
  std::unique_ptr<node_updates> bp_updates_;
  // The layered schedule, with its own messages (the four message arrays
  // above then stay empty).
  std::unique_ptr<layered_schedule> layered_;
  const galois_field* layered_field_ = nullptr;  // the field it was made for
  std::vector<worker> workers_;
};
