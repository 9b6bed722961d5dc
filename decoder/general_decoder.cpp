// The extended min-sum, min-max and layered decoders: message storage, the
// flooding sweeps shared among threads by node ranges, the layered pass in
// check order, and the decoding loop of the flooding decoder.
#include "decoder/general_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "channel/channel.h"
#include "channel/real_vector.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/thread_pool.h"
#include "decoder/decision_record.h"
#include "decoder/hard_decision.h"
#include "decoder/initial_messages.h"
#include "decoder/iteration_loop.h"
#include "decoder/layered_schedule.h"
#include "decoder/node_updates.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"
#include "message/message.h"

namespace {

// The first index in [0, count] whose start reaches `share`.
int SplitPoint(const std::vector<int>& start, int count, long long share) {
  // Needs starts in ascending order, which allows a binary search. With starts 0, 3, 6, 9 and
  // count 4, a share of 5 gives 2; a share above 9 gives 4, the count itself.
  return static_cast<int>(std::lower_bound(start.begin(), start.begin() + count, share) -
                          start.begin());
}

// BP's outgoing message: the channel likelihoods times every incoming
// message but `excluded`'s (-1: none), normalised.
void CombineExcept(int q, int degree, const double* channel, const double* const* incoming,
                   int excluded, double* out) {
  std::copy(channel, channel + q, out);
  // Each output is multiplied up afresh instead of dividing one full product by the excluded
  // message, so entries that are zero do no harm. The price is work that grows with the square of
  // the degree.
  for (int i = 0; i < degree; ++i) {
    if (i != excluded) {
      for (int x = 0; x < q; ++x) {
        out[x] = out[x] * incoming[i][x];
      }
    }
  }
  message::Normalize(std::span<double>(out, static_cast<std::size_t>(q)));
}

// Nodes ahead of the one updated whose scattered messages are fetched into
// the cache beforehand.
constexpr int PREFETCH_AHEAD = 4;

// Asks for the cache lines of a cut message about to be read or written.
void PrefetchList(const double* value, const int* symbol, int nm) {
  const char* v = reinterpret_cast<const char*>(value);
  const char* s = reinterpret_cast<const char*>(symbol);
  const int value_bytes = nm * static_cast<int>(sizeof(double));
  const int symbol_bytes = nm * static_cast<int>(sizeof(int));
  for (int b = 0; b < value_bytes; b += 64) {
    __builtin_prefetch(v + b, 1);
  }
  // The list need not start on a cache line, so steps of 64 bytes can miss its last line. With nm
  // = 16 the values take 128 bytes: the loop asks for bytes 0 and 64, and a list starting 8 bytes
  // into a line ends in a third line, reached only through byte 127.
  __builtin_prefetch(v + value_bytes - 1, 1);
  for (int b = 0; b < symbol_bytes; b += 64) {
    __builtin_prefetch(s + b, 1);
  }
  __builtin_prefetch(s + symbol_bytes - 1, 1);
}

}  // namespace

// What one thread needs for its share of a flooding sweep: scratch storage sized by Attach for the
// largest degree in the graph, and half-open ranges of check and variable nodes. The lists and
// pointers in it are views into the decoder's message arrays and own nothing, so they are set
// again for each node.
struct general_decoder::worker {
  log_check_workspace log_work;
  log_variable_workspace log_variable;
  std::vector<truncated_message> in_lists, out_lists;
  std::unique_ptr<update_scratch> bp_scratch;
  std::vector<const double*> incoming;
  std::vector<double*> outgoing;
  std::vector<int> labels;
  std::vector<smallest_record> records;  // the log-domain variable node's decision passes
  int first_check = 0, end_check = 0, first_variable = 0, end_variable = 0;
};

general_decoder::general_decoder(const decoder_choice& choice, thread_pool* pool,
                                 kernel_set kernels)
    : ties_(&ProcessRandomSource()),
      choice_(choice),
      parameters_(choice.CheckParameters()),
      pool_(pool),
      kernels_(kernels),
      portable_(kernels == kernel_set::portable) {}

general_decoder::general_decoder(const galois_field& field, random_source& ties,
                                 const decoder_choice& choice, thread_pool* pool,
                                 kernel_set kernels)
    : general_decoder(choice, pool, kernels) {
  // The delegated constructor has already chosen the process-wide random source and no fixed
  // field; both are replaced here. The field and the source are kept by address and must outlive
  // the decoder.
  given_field_ = &field;
  ties_ = &ties;
}

// Defined here because worker is a complete type only in this file, and destroying the workers
// needs it complete.
general_decoder::~general_decoder() = default;

void general_decoder::Reserve(const graph_sizes& sizes) {
  // Without a given field, the current one is looked up at every Reserve, so a decoder follows a
  // change of GFq::q between runs. Everything below is sized by q_, which is why this comes first.
  field_ = given_field_ != nullptr ? given_field_ : &galois_field::Current(GFq::q);
  q_ = field_->q();
  has_transform_ = HasCheckTransform(q_);
  if (Layered()) {
    // Its messages are laid out for its visits, in its own storage.
    if (!layered_ || layered_field_ != field_) {
      // The schedule is built for one field, so it is kept from run to run and replaced only when
      // the field changes.
      layered_ = std::make_unique<layered_schedule>(*field_, kernels_, LogDomain(), parameters_);
      layered_field_ = field_;
    }
    layered_->Reserve(sizes);
    return;
  }
  const std::size_t q = static_cast<std::size_t>(q_);
  AllocateOrFail(channel_, static_cast<std::size_t>(sizes.N) * q);
  AllocateOrFail(app_, static_cast<std::size_t>(sizes.N) * q);
  // The log-domain decoder passes cut lists along its edges, yet it needs this full-size array
  // too: UpdateLogVariable stores here the messages whose decision has ties.
  AllocateOrFail(rightbound_, static_cast<std::size_t>(sizes.E) * q);
  if (!LogDomain()) {
    AllocateOrFail(leftbound_, static_cast<std::size_t>(sizes.E) * q);
    return;
  }
  // parameters_ was copied from the choice in the constructor, so NM must be resolved before the
  // decoder is built; an NM still 0 would leave the lists without room for an entry.
  nm_ = parameters_.nm;
  // Each edge has a fixed slot of nm_ entries in each direction, however many its list really
  // holds: 3000 edges with nm_ = 16 take 48000 values. The actual length is in the count arrays.
  const std::size_t held = static_cast<std::size_t>(sizes.E) * static_cast<std::size_t>(nm_);
  AllocateOrFail(right_value_, held);
  AllocateOrFail(right_symbol_, held);
  AllocateOrFail(right_count_, static_cast<std::size_t>(sizes.E));
  AllocateOrFail(left_value_, held);
  AllocateOrFail(left_symbol_, held);
  AllocateOrFail(left_count_, static_cast<std::size_t>(sizes.E));
  AllocateOrFail(left_fill_, static_cast<std::size_t>(sizes.E));
}

void general_decoder::Attach(const bipartite_graph& graph) {
  graph_ = &graph;
  N_ = graph.N;
  E_ = graph.E;
  // Has to come before the rest: it sets q_, field_ and has_transform_ and creates layered_, all
  // of which are used below.
  Reserve(graph_sizes{graph.N, graph.M, graph.E});
  AllocateOrFail(check_position_, static_cast<std::size_t>(E_));
  AllocateOrFail(labels_, static_cast<std::size_t>(E_));
  AllocateOrFail(bp_labels_, static_cast<std::size_t>(E_));
  // Here p is a place in check order and j an edge number, and check_position_ becomes the inverse
  // of check_edges. With check_edges = 2, 0, 1 it holds 1, 2, 0. Rightbound messages and labels
  // are stored by p, so a check finds its inputs side by side; leftbound messages are stored by j.
  for (int p = 0; p < E_; ++p) {
    const int j = graph.check_edges[p];
    check_position_[j] = p;
    labels_[p] = graph.edge_label[j];
    bp_labels_[p] = static_cast<symbol_value>(graph.edge_label[j]);
  }
  AllocateOrFail(decision_, static_cast<std::size_t>(N_));
  AllocateOrFail(edge_ties_, static_cast<std::size_t>(E_));
  AllocateOrFail(edge_first_, static_cast<std::size_t>(E_));
  AllocateOrFail(app_ties_, static_cast<std::size_t>(N_));
  AllocateOrFail(app_first_, static_cast<std::size_t>(N_));
  AllocateOrFail(checked_, static_cast<std::size_t>(N_));
  if (!LogDomain() && !Layered() && has_transform_ && !bp_updates_) {
    bp_updates_ = std::make_unique<node_updates>(*field_, portable_);
  }
  if (Layered()) {
    layered_->Attach(graph, check_position_, bp_labels_, labels_);
  }
  // Starts at 1 so that the scratch arrays have at least one place even for a graph without edges.
  int largest = 1;
  for (int c = 0; c < graph.M; ++c) {
    largest = std::max(largest, graph.CheckDegree(c));
  }
  for (int v = 0; v < N_; ++v) {
    largest = std::max(largest, graph.VariableDegree(v));
  }
  // A layered pass lets each check use what the checks before it have just changed, so it is not
  // shared among threads and one worker is enough.
  const int threads = choice_.layered || pool_ == nullptr ? 1 : pool_->size();
  const int count = WorkerCount(threads, E_);
  try {
    workers_ = std::vector<worker>(static_cast<std::size_t>(count));
    for (int w = 0; w < count; ++w) {
      worker& k = workers_[w];
      k.incoming.assign(static_cast<std::size_t>(largest), nullptr);
      k.outgoing.assign(static_cast<std::size_t>(largest), nullptr);
      k.labels.assign(static_cast<std::size_t>(largest), 1);
      // One record for each outgoing message and one more for the node's full combination, which
      // UpdateLogVariable reads at index degree.
      k.records.assign(static_cast<std::size_t>(largest) + 1, smallest_record{});
      if (LogDomain()) {
        k.log_work.Reserve(*field_, parameters_.nm, largest);
        k.log_variable.Reserve(q_, largest, portable_);
        k.in_lists.assign(static_cast<std::size_t>(largest), truncated_message{});
        k.out_lists.assign(static_cast<std::size_t>(largest), truncated_message{});
      } else if (bp_updates_) {
        k.bp_scratch = std::make_unique<update_scratch>(q_, largest, largest);
      }
      // Nodes are shared out by edges, since the work goes with the degrees. With 1000 edges and
      // three workers the shares begin at edges 0, 333 and 666. The product is taken in long long
      // because e * w can exceed an int.
      const long long e = E_;
      k.first_check = SplitPoint(graph.check_start, graph.M, e * w / count);
      // A worker's end is computed just as the next one's beginning, so the ranges neither overlap
      // nor leave a gap. The last range ends at the node count itself: trailing nodes without
      // edges start at E already, and the search would stop ahead of them.
      k.end_check =
          w == count - 1 ? graph.M : SplitPoint(graph.check_start, graph.M, e * (w + 1) / count);
      k.first_variable = SplitPoint(graph.variable_start, N_, e * w / count);
      k.end_variable =
          w == count - 1 ? N_ : SplitPoint(graph.variable_start, N_, e * (w + 1) / count);
    }
  } catch (const std::bad_alloc&) {
    FailAllocation();
  }
}

std::span<double> general_decoder::ChannelMessage(int v) {
  if (Layered()) {
    return layered_->Channel(v);
  }
  return {channel_.data() + static_cast<std::size_t>(v) * q_, static_cast<std::size_t>(q_)};
}

std::span<double> general_decoder::Rightbound(int j) {
  if (Layered()) {
    return layered_->Rightbound(j);
  }
  // In the flooding log-domain decoder this full message is current only if the edge's last
  // decision had ties; otherwise the place keeps older contents.
  return {rightbound_.data() + static_cast<std::size_t>(check_position_[j]) * q_,
          static_cast<std::size_t>(q_)};
}

std::span<double> general_decoder::Leftbound(int j) {
  if (Layered()) {
    return layered_->Leftbound(j);
  }
  if (LogDomain()) {
    // Only cut lists exist in this direction here, so there is no full message to show.
    return {};
  }
  return {leftbound_.data() + static_cast<std::size_t>(j) * q_, static_cast<std::size_t>(q_)};
}

truncated_message general_decoder::RightList(int position) {
  const std::size_t offset = static_cast<std::size_t>(position) * static_cast<std::size_t>(nm_);
  // The view has no fill pointer, because a fill value is stored for leftbound lists only.
  return {right_value_.data() + offset, right_symbol_.data() + offset,
          right_count_.data() + position, nullptr};
}

truncated_message general_decoder::LeftList(int j) {
  const std::size_t offset = static_cast<std::size_t>(j) * static_cast<std::size_t>(nm_);
  return {left_value_.data() + offset, left_symbol_.data() + offset, left_count_.data() + j,
          left_fill_.data() + j};
}

double* general_decoder::AppMessage(int v) {
  if (Layered()) {
    return layered_->App(v).data();
  }
  return app_.data() + static_cast<std::size_t>(v) * q_;
}

const double* general_decoder::RightboundMessage(int j) const {
  if (Layered()) {
    return layered_->RightboundOf(j);
  }
  return rightbound_.data() + static_cast<std::size_t>(check_position_[j]) * q_;
}

void general_decoder::Init_Messages(Channel& channel, const mapping& map,
                                    const real_vector& outputs) {
  const int per_symbol = channel.OutputsPerSymbol();
  // Every variable node takes per_symbol consecutive outputs, node v beginning at v * per_symbol,
  // so any other total would make the loop below read the wrong samples or run past the end.
  if (outputs.count != static_cast<long long>(N_) * per_symbol) {
    Fail("LDPC_Code::Init_Messages: Incompatible sizes\n");
  }
  const bipartite_graph& g = *graph_;
  if (Layered()) {
    layered_->Restart();  // every message is set below
  }
  for (int v = 0; v < N_; ++v) {
    const std::span<double> initial = ChannelMessage(v);
    const std::span<const double> y(outputs.elements + static_cast<std::size_t>(v) * per_symbol,
                                    static_cast<std::size_t>(per_symbol));
    if (LogDomain()) {
      // The node's app message is borrowed for the log-likelihoods until the ratios are formed;
      // the copy after this branch then overwrites it with the channel message.
      double* scratch = AppMessage(v);
      CosetLikelihoods(*field_, g.coset_symbol[v], channel, map, y,
                       std::span<double>(scratch, static_cast<std::size_t>(q_)), true);
      RatiosFromLogLikelihoods(scratch, q_, initial.data());
    } else {
      InitialMessage(*field_, g.coset_symbol[v], channel, map, y, initial);
    }
    std::copy(initial.begin(), initial.end(), AppMessage(v));
    for (int p = g.variable_start[v]; p < g.variable_start[v + 1]; ++p) {
      const int j = g.variable_edges[p];
      if (LogDomain() && !Layered()) {
        // The first check sweep reads only these lists, so the full rightbound array is not set
        // here. Nothing has come back from a check yet, and all edges of a node start from the
        // same channel message.
        CutMessage(initial.data(), q_, nm_, RightList(check_position_[j]));
      } else {
        const std::span<double> out = Rightbound(j);
        std::copy(initial.begin(), initial.end(), out.begin());
      }
    }
  }
  // Before its check's first update, an edge's leftbound message says nothing.
  if (Layered()) {
    // Log-domain messages are added and likelihoods are multiplied, so the neutral entry is 0 for
    // the one and 1 for the other.
    layered_->FillLeftbound(LogDomain() ? 0.0 : 1.0);
  } else {
    // Reserve allocates only the arrays its kind of decoder uses; a fill of one left empty does
    // nothing. A count of 0 with fill 0 is the cut form of a message that adds nothing.
    std::fill(leftbound_.begin(), leftbound_.end(), 1.0);
    std::fill(left_count_.begin(), left_count_.end(), 0);
    std::fill(left_fill_.begin(), left_fill_.end(), 0.0);
  }
}

int general_decoder::Decision(const double* m) {
  // Both branches use ties_ and last_decision_, which all nodes share, so this must not run inside
  // a threaded sweep. The sweeps call Record instead and leave any draw to Decisions.
  if (LogDomain()) {
    last_decision_ = q_ > 0 ? SmallestRatioDecision(m, q_, *ties_) : last_decision_;
    return last_decision_;
  }
  return HardDecision(std::span<const double>(m, static_cast<std::size_t>(q_)), last_decision_,
                      *ties_);
}

void general_decoder::Record(const double* m, symbol_value& ties, symbol_value& first) const {
  // Notes how many entries share the best value and which comes first. No random number is drawn,
  // so threads can do this for their own nodes in any order.
  if (LogDomain()) {
    RecordSmallest(m, q_, ties, first);
  } else {
    RecordDecision(m, q_, ties, first);
  }
}

// A single best entry decides without a draw, as the full decision would.
int general_decoder::RecordedDecision(const double* m, symbol_value ties, symbol_value first) {
  if (ties == 1) {
    // Kept up to date on this shortcut too, since a later call of Decision may read it.
    last_decision_ = first;
    return first;
  }
  // Here the entries of m are really read, so with ties other than 1 the caller must pass a
  // message that is current.
  return Decision(m);
}

double general_decoder::InitialSER() {
  double correct = 0;
  for (int v = 0; v < N_; ++v) {
    const int decision = Decision(ChannelMessage(v).data());
    decision_[v] = static_cast<symbol_value>(decision);
    // Messages are formed relative to the node's coset symbol, so 0 stands for the symbol that was
    // sent, whatever it was.
    if (decision == 0) {
      correct += 1;
    }
  }
  return 1 - correct / N_;
}

void general_decoder::UpdateCheck(int c, worker& w) {
  const bipartite_graph& g = *graph_;
  const int start = g.check_start[c];
  const int degree = g.check_start[c + 1] - start;
  if (degree == 0) {
    return;
  }
  if (LogDomain()) {
    UpdateLogCheck(c, w);
    return;
  }
  if (bp_updates_) {
    // A block of just one check: the start pointer is moved on to c, while the message, label and
    // edge arrays are passed from their beginning, because the values in check_start count from
    // there.
    const check_block block{g.check_start.data() + c, 1,
                            rightbound_.data(),       bp_labels_.data(),
                            leftbound_.data(),        g.check_edges.data()};
    bp_updates_->CheckNodes(block, *w.bp_scratch);
  }
}

void general_decoder::UpdateLogCheck(int c, worker& w) {
  const bipartite_graph& g = *graph_;
  const int start = g.check_start[c];
  const int degree = g.check_start[c + 1] - start;
  // The bound keeps the look-ahead inside this worker's range, and with it the index into
  // check_start; the last four checks of a range get no prefetch.
  if (c + PREFETCH_AHEAD < w.end_check) {
    for (int p = g.check_start[c + PREFETCH_AHEAD]; p < g.check_start[c + PREFETCH_AHEAD + 1];
         ++p) {
      const truncated_message ahead = LeftList(g.check_edges[p]);
      PrefetchList(ahead.value, ahead.symbol, nm_);
      const truncated_message read = RightList(p);
      PrefetchList(read.value, read.symbol, nm_);
    }
  }
  for (int i = 0; i < degree; ++i) {
    // Inputs lie side by side from position start on, but outputs are found by edge number and are
    // scattered. Both lists keep the order of labels_ from start on, so index i means the same
    // edge in all three.
    w.in_lists[i] = RightList(start + i);
    w.out_lists[i] = LeftList(g.check_edges[start + i]);
  }
  LogCheckNodeLists(parameters_, degree, w.in_lists.data(), labels_.data() + start,
                    w.out_lists.data(), w.log_work);
}

// The full messages stay in the worker; only those whose decision has ties
// to draw among are kept for the decisions.
void general_decoder::UpdateLogVariable(int v, worker& w) {
  const bipartite_graph& g = *graph_;
  const int start = g.variable_start[v];
  const int degree = g.variable_start[v + 1] - start;
  if (v + PREFETCH_AHEAD < w.end_variable) {
    const char* ahead_channel = reinterpret_cast<const char*>(
        channel_.data() + static_cast<std::size_t>(v + PREFETCH_AHEAD) * q_);
    for (int b = 0; b < q_ * static_cast<int>(sizeof(double)); b += 64) {
      __builtin_prefetch(ahead_channel + b, 0);
    }
    for (int p = g.variable_start[v + PREFETCH_AHEAD]; p < g.variable_start[v + PREFETCH_AHEAD + 1];
         ++p) {
      const int j = g.variable_edges[p];
      const truncated_message ahead = RightList(check_position_[j]);
      PrefetchList(ahead.value, ahead.symbol, nm_);
      const truncated_message read = LeftList(j);
      PrefetchList(read.value, read.symbol, nm_);
    }
  }
  for (int i = 0; i < degree; ++i) {
    const int j = g.variable_edges[start + i];
    // The directions are the reverse of a check update: leftbound lists are read and rightbound
    // lists are written, the latter at the edge's place in check order.
    w.in_lists[i] = LeftList(j);
    w.out_lists[i] = RightList(check_position_[j]);
  }
  const double* channel = channel_.data() + static_cast<std::size_t>(v) * q_;
  LogVariableNodeLists(q_, nm_, degree, channel, w.in_lists.data(), w.out_lists.data(),
                       w.records.data(), w.log_variable);
  for (int i = 0; i < degree; ++i) {
    const int j = g.variable_edges[start + i];
    // Records are stored by edge number, not by position, since Decisions walks the edges in that
    // order.
    edge_ties_[j] = w.records[i].ties;
    edge_first_[j] = w.records[i].first;
    // With a single best entry the record alone gives the decision, and copying q_ values is
    // saved. Otherwise Decisions will read the full message from this array, so it has to be
    // stored now, before the worker goes on to its next node.
    if (w.records[i].ties != 1) {
      const double* full = w.log_variable.Outgoing(i);
      std::copy(full, full + q_, Rightbound(j).begin());
    }
  }
  app_ties_[v] = w.records[degree].ties;
  app_first_[v] = w.records[degree].first;
  // The same rule for the node as a whole. For a node of degree 3, records 0 to 2 belong to its
  // edges and record 3 to this message.
  if (w.records[degree].ties != 1) {
    std::copy(w.log_variable.App(), w.log_variable.App() + q_,
              app_.begin() + static_cast<std::ptrdiff_t>(v) * q_);
  }
}

void general_decoder::UpdateVariable(int v, worker& w) {
  if (LogDomain()) {
    UpdateLogVariable(v, w);
    return;
  }
  const bipartite_graph& g = *graph_;
  const int start = g.variable_start[v];
  const int degree = g.variable_start[v + 1] - start;
  const std::size_t q = static_cast<std::size_t>(q_);
  for (int i = 0; i < degree; ++i) {
    const int j = g.variable_edges[start + i];
    w.incoming[i] = leftbound_.data() + static_cast<std::size_t>(j) * q;
    w.outgoing[i] = rightbound_.data() + static_cast<std::size_t>(check_position_[j]) * q;
  }
  const double* channel = channel_.data() + static_cast<std::size_t>(v) * q;
  double* app = app_.data() + static_cast<std::size_t>(v) * q;
  for (int i = 0; i < degree; ++i) {
    // Leaving out edge i's own message is what keeps a check from getting its own information
    // back. Inputs come from the leftbound array and results go to the rightbound one, so no
    // output disturbs a later one.
    CombineExcept(q_, degree, channel, w.incoming.data(), i, w.outgoing[i]);
  }
  // With nothing excluded this is the message for the symbol's own decision.
  CombineExcept(q_, degree, channel, w.incoming.data(), -1, app);
  for (int i = 0; i < degree; ++i) {
    const int j = g.variable_edges[start + i];
    Record(w.outgoing[i], edge_ties_[j], edge_first_[j]);
  }
  Record(app, app_ties_[v], app_first_[v]);
}

// Every check node, then every variable node; each node's result depends only
// on the messages of the sweep before, so the share of a thread does not
// matter.
void general_decoder::FloodingSweeps() {
  auto checks = [this](int w) {
    // WorkerCount may settle on fewer workers than the pool has threads; the surplus threads find
    // no range and do nothing.
    if (w < static_cast<int>(workers_.size())) {
      worker& k = workers_[w];
      for (int c = k.first_check; c < k.end_check; ++c) {
        UpdateCheck(c, k);
      }
    }
  };
  auto variables = [this](int w) {
    if (w < static_cast<int>(workers_.size())) {
      worker& k = workers_[w];
      for (int v = k.first_variable; v < k.end_variable; ++v) {
        UpdateVariable(v, k);
      }
    }
  };
  if (pool_ == nullptr || workers_.size() == 1) {
    // Without a pool there is one worker, and its ranges cover all nodes.
    checks(0);
    variables(0);
    return;
  }
  pool_->Run(checks);
  // Variable nodes read the leftbound messages the checks write, so this sweep may begin only when
  // the whole check sweep is over. Joining the two into one task would break that.
  pool_->Run(variables);
}

// Check nodes in index order, each followed at once by its variable nodes.
void general_decoder::LayeredPass() {
  // The pass fills the same tie records as the flooding sweeps, so Decisions serves both
  // schedules.
  layered_->Pass(edge_ties_.data(), edge_first_.data(), app_ties_.data(), app_first_.data());
}

double general_decoder::Decisions() {
  const std::size_t q = static_cast<std::size_t>(q_);
  // Runs on the calling thread, symbols first and then edges, each in index order. The random
  // draws for ties therefore come in the same order whatever the number of threads, and a seeded
  // run can be repeated.
  for (int v = 0; v < N_; ++v) {
    decision_[v] = static_cast<symbol_value>(RecordedDecision(
        Layered() ? layered_->AppOf(v) : app_.data() + v * q, app_ties_[v], app_first_[v]));
  }
  long long correct = 0;
  for (int j = 0; j < E_; ++j) {
    if (RecordedDecision(RightboundMessage(j), edge_ties_[j], edge_first_[j]) == 0) {
      ++correct;
    }
  }
  // The share of edges whose rightbound message does not decide for 0; the symbol decisions above
  // do not enter into it.
  return 1 - static_cast<double>(correct) / E_;
}

double general_decoder::Iterate() {
  if (choice_.layered) {
    LayeredPass();
  } else {
    FloodingSweeps();
  }
  return Decisions();
}

void general_decoder::FinalDecisions(std::vector<symbol_value>& decisions) {
  AllocateOrFail(decisions, static_cast<std::size_t>(N_));
  // These are the decisions of the latest iteration, or those from the channel alone if Decode
  // stopped before the first.
  std::copy(decision_.begin(), decision_.begin() + N_, decisions.begin());
}

bool general_decoder::ParityChecksSatisfied() {
  const bipartite_graph& g = *graph_;
  for (int c = 0; c < g.M; ++c) {
    int parity = 0;
    for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
      const int j = g.check_edges[p];
      // Sums label times decided symbol in the field; the check holds when the sum is 0. Over
      // GF(4), two edges with label 1 and decisions 3 and 3 give 3 + 3 = 0. One failing check
      // settles the answer.
      parity =
          field_->Add(parity, field_->Multiply(g.edge_label[j], decision_[g.edge_variable[j]]));
    }
    if (parity != 0) {
      return false;
    }
  }
  return true;
}

decode_result general_decoder::Decode(int max_iterations, decode_observer& observer,
                                      stop_rule rule) {
  decode_result result;
  result.initial_rate = InitialSER();
  observer.InitialRate(result.initial_rate);
  long long wrong = 0;
  for (int j = 0; j < E_; ++j) {
    // Counts each wrong node once per edge, to match the edge-based rate of Decisions. With two
    // nodes of degrees 1 and 3 and only the second wrong, the initial rate is 0.5 but this gives 3
    // / 4 = 0.75.
    wrong += decision_[graph_->edge_variable[j]] != 0 ? 1 : 0;
  }
  result.final_rate = E_ > 0 ? static_cast<double>(wrong) / E_ : 0.0;
  // Under the parity rule the channel decisions may already form a codeword, and then no iteration
  // is run.
  if (rule == stop_rule::parity && ParityChecksSatisfied()) {
    result.stop = stop_reason::satisfied;
    return result;
  }
  // The result keeps the rate just computed and an empty list of rates. This also guards the
  // division by E_ in Decisions and the use of the last rate below.
  if (max_iterations <= 0 || E_ <= 0) {
    return result;
  }
  IterateUntilStopped(
      rule, max_iterations, E_, observer, result, [this] { return Iterate(); },
      [this] { return ParityChecksSatisfied(); });
  result.final_rate = result.rates.back();
  return result;
}
