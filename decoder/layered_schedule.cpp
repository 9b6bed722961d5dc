// The message layout and visit lists of the layered schedule, and the choice
// of kernel build.
#include "decoder/layered_schedule.h"

#include <algorithm>
#include <new>

#include "common/fatal.h"
#include "decoder/decoder.h"
#include "gf/galois_field.h"

namespace {

constexpr std::size_t MESSAGE_ALIGNMENT = 64;

// How many check nodes ahead of the one updated the log-domain pass asks for
// the messages of the visits, and (nearer) for the messages they write.
constexpr int LOG_READ_AHEAD = 3;
constexpr int LOG_WRITE_AHEAD = 1;

// Asks for the cache lines of `bytes` bytes from p on.
void PrefetchBytes(const void* p, long long bytes) {
  const char* first = static_cast<const char*>(p);
  for (long long b = 0; b < bytes; b += 64) {
    __builtin_prefetch(first + b, 1);
  }
  __builtin_prefetch(first + bytes - 1, 1);
}

}  // namespace

layered_pass LayeredPassFor(kernel_set kernels) {
  if (kernels == kernel_set::fastest && Avx512KernelsAvailable()) {
    return LayeredPassAvx512;
  }
  if (kernels != kernel_set::portable && Avx2KernelsAvailable()) {
    return LayeredPassAvx2;
  }
  return LayeredPassPortable;
}

// The log-domain decoder's messages as it passes them, each cut to its nm
// best entries: rightbound ones by check position, leftbound ones (with
// their fill) by variable position; and the scratch of its node updates.
struct layered_schedule::log_messages {
  truncated_message Right(int position) {
    const std::size_t offset = static_cast<std::size_t>(position) * static_cast<std::size_t>(nm);
    return {right_value.data() + offset, right_symbol.data() + offset,
            right_count.data() + position, nullptr};
  }
  truncated_message Left(int position) {
    const std::size_t offset = static_cast<std::size_t>(position) * static_cast<std::size_t>(nm);
    return {left_value.data() + offset, left_symbol.data() + offset, left_count.data() + position,
            left_fill.data() + position};
  }

  int nm = 0;
  bool portable = false;
  std::vector<double> right_value, left_value, left_fill;
  std::vector<int> right_symbol, right_count, left_symbol, left_count;
  std::vector<int> variable_position_of;  // per check position
  std::vector<int> first_check;           // per variable node: the check of its first visit
  std::vector<int> next_check;            // per visit: the check of the node's next, or -1
  std::vector<int> check_at;              // per variable position: its edge's check
  log_check_workspace check_work;
  log_variable_workspace variable_work;
  std::vector<truncated_message> in_lists, out_lists;
  std::vector<const double*> full;  // a visit's leftbound messages still held in full
  std::vector<smallest_record> records;
  std::unique_ptr<bool[]> wanted;  // the outgoing messages a visit forms
};

void layered_schedule::aligned_free::operator()(double* p) const {
  ::operator delete[](p, std::align_val_t(MESSAGE_ALIGNMENT));
}

void layered_schedule::AllocateAligned(aligned_doubles& storage, std::size_t& size,
                                       std::size_t doubles) {
  if (storage && size == doubles) {
    return;
  }
  storage.reset();
  size = 0;
  void* memory = ::operator new[]((doubles > 0 ? doubles : 1) * sizeof(double),
                                  std::align_val_t(MESSAGE_ALIGNMENT), std::nothrow);
  if (memory == nullptr) {
    Fail("Error allocating memory\n");
  }
  storage.reset(static_cast<double*>(memory));
  size = doubles;
}

layered_schedule::layered_schedule(const galois_field& field, kernel_set kernels, bool log_domain,
                                   const log_check_parameters& parameters)
    : field_(&field),
      q_(field.q()),
      pass_(LayeredPassFor(kernels)),
      has_check_update_(HasCheckTransform(q_)),
      log_domain_(log_domain),
      parameters_(parameters) {
  if (has_check_update_ && !log_domain) {
    BuildUpdateTables(field, tables_);
  }
  if (log_domain) {
    log_ = std::make_unique<log_messages>();
    log_->portable = kernels == kernel_set::portable;
  }
}

layered_schedule::~layered_schedule() = default;

void layered_schedule::Reserve(const graph_sizes& sizes) {
  const std::size_t q = static_cast<std::size_t>(q_);
  AllocateAligned(variables_, variables_size_,
                  (2 * static_cast<std::size_t>(sizes.N) + sizes.E) * q);
  AllocateAligned(rightbound_, rightbound_size_, static_cast<std::size_t>(sizes.E) * q);
  if (log_domain_) {
    ReserveLogMessages(sizes);
  }
}

long long layered_schedule::BlockOf(int v) const {
  return 2LL * v + graph_->variable_start[v];
}

// Marks each check position's visit: the node, where its edge lies among the
// node's, and whether the visit is the node's first, its last, one of a node
// with several edges to the check node, or a repeat of such a one.
void layered_schedule::Attach(const bipartite_graph& graph, const std::vector<int>& check_position,
                              const std::vector<symbol_value>& labels,
                              const std::vector<int>& log_labels) {
  graph_ = &graph;
  labels_ = labels.data();
  log_labels_ = log_labels.data();
  check_position_ = check_position.data();
  fresh_ = true;
  stale_ = false;
  Reserve(graph_sizes{graph.N, graph.M, graph.E});
  AllocateOrFail(visits_, static_cast<std::size_t>(graph.E));
  AllocateOrFail(check_position_of_, static_cast<std::size_t>(graph.E));
  AllocateOrFail(slot_of_edge_, static_cast<std::size_t>(graph.E));
  AllocateOrFail(leftbound_slot_, static_cast<std::size_t>(graph.E));
  for (int v = 0; v < graph.N; ++v) {
    for (int p = graph.variable_start[v]; p < graph.variable_start[v + 1]; ++p) {
      check_position_of_[p] = check_position[graph.variable_edges[p]];
      slot_of_edge_[graph.variable_edges[p]] = 2 * v + 2 + p;
    }
  }
  for (int p = 0; p < graph.E; ++p) {
    leftbound_slot_[p] = slot_of_edge_[graph.check_edges[p]];
  }
  std::vector<int> last_visit;
  AllocateOrFail(last_visit, static_cast<std::size_t>(graph.N));
  std::fill(last_visit.begin(), last_visit.end(), -1);
  long long largest_doubles = 1;
  int largest_outputs = 1;
  int largest_check = 1;
  long long careful_doubles = 2LL * q_;
  int careful_outputs = 1;
  for (int v = 0; v < graph.N; ++v) {
    careful_doubles = std::max(careful_doubles, CarefulScratchDoubles(q_, graph.VariableDegree(v)));
    careful_outputs = std::max(careful_outputs, graph.VariableDegree(v) + 1);
  }
  for (int c = 0; c < graph.M; ++c) {
    const int begin = graph.check_start[c];
    const int end = graph.check_start[c + 1];
    long long doubles = 0;
    int outputs = 0;
    largest_check = std::max(largest_check, end - begin);
    for (int p = begin; p < end; ++p) {
      const int edge = graph.check_edges[p];
      const int v = graph.edge_variable[edge];
      layered_visit& visit = visits_[p];
      visit = layered_visit{};
      visit.variable = v;
      visit.begin = graph.variable_start[v];
      visit.degree = graph.VariableDegree(v);
      visit.block = 2 * v + visit.begin;
      if (has_check_update_ && !log_domain_ && !LayeredTakesPlainProducts(q_, visit.degree)) {
        visit.flags |= VISIT_CAREFUL;
      }
      for (int i = 0; i < visit.degree; ++i) {
        const int other = graph.variable_edges[visit.begin + i];
        if (other == edge) {
          visit.own = i;
        } else if (graph.edge_check[other] == c) {
          visit.flags |= VISIT_SHARED;
        }
      }
      for (int earlier = begin; earlier < p; ++earlier) {
        if (visits_[earlier].variable == v) {
          visit.flags |= VISIT_REPEAT;
        }
      }
      if ((visit.flags & VISIT_REPEAT) != 0) {
        continue;
      }
      if (last_visit[v] < 0) {
        visit.flags |= VISIT_FIRST;
      }
      last_visit[v] = p;
      doubles += (2LL * visit.degree + 1) * q_;
      outputs += visit.degree + 1;
    }
    largest_doubles = std::max(largest_doubles, doubles);
    largest_outputs = std::max(largest_outputs, outputs);
  }
  for (int v = 0; v < graph.N; ++v) {
    if (last_visit[v] >= 0) {
      visits_[last_visit[v]].flags |= VISIT_LAST;
    }
  }
  AllocateOrFail(products_, static_cast<std::size_t>(largest_doubles));
  AllocateOrFail(outputs_, static_cast<std::size_t>(largest_outputs));
  AllocateOrFail(careful_, static_cast<std::size_t>(careful_doubles));
  AllocateOrFail(careful_outputs_, static_cast<std::size_t>(careful_outputs));
  if (log_domain_) {
    LogAttach();
  } else if (has_check_update_) {
    check_scratch_ = std::make_unique<update_scratch>(q_, largest_check, 1);
  }
}

std::span<double> layered_schedule::Channel(int v) {
  Open();
  return {variables_.get() + BlockOf(v) * q_, static_cast<std::size_t>(q_)};
}

std::span<double> layered_schedule::App(int v) {
  Open();
  return {variables_.get() + (BlockOf(v) + 1) * q_, static_cast<std::size_t>(q_)};
}

std::span<double> layered_schedule::Leftbound(int j) {
  Open();
  return {variables_.get() + static_cast<long long>(slot_of_edge_[j]) * q_,
          static_cast<std::size_t>(q_)};
}

std::span<double> layered_schedule::Rightbound(int j) {
  Open();
  return {rightbound_.get() + static_cast<long long>(check_position_[j]) * q_,
          static_cast<std::size_t>(q_)};
}

const double* layered_schedule::AppOf(int v) const {
  return variables_.get() + (BlockOf(v) + 1) * q_;
}

const double* layered_schedule::RightboundOf(int j) const {
  return rightbound_.get() + static_cast<long long>(check_position_[j]) * q_;
}

void layered_schedule::FillLeftbound(double value) {
  Open();
  for (int j = 0; j < graph_->E; ++j) {
    const std::span<double> m = Leftbound(j);
    std::fill(m.begin(), m.end(), value);
  }
}

void layered_schedule::Pass(symbol_value* edge_ties, symbol_value* edge_first,
                            symbol_value* app_ties, symbol_value* app_first) {
  if (log_domain_) {
    LogPass(edge_ties, edge_first, app_ties, app_first);
    fresh_ = false;
    return;
  }
  const bipartite_graph& g = *graph_;
  layered_pass_task t;
  t.q = q_;
  t.checks = g.M;
  t.check_start = g.check_start.data();
  t.visits = visits_.data();
  t.variables = variables_.get();
  t.rightbound = rightbound_.get();
  t.edge_of = g.variable_edges.data();
  t.check_position_of = check_position_of_.data();
  t.edge_ties = edge_ties;
  t.edge_first = edge_first;
  t.app_ties = app_ties;
  t.app_first = app_first;
  t.fresh = fresh_;
  t.has_check_update = has_check_update_;
  if (has_check_update_) {
    check_sweep_task& c = t.check;
    c.q = q_;
    c.check_start = g.check_start.data();
    c.rightbound = rightbound_.get();
    c.leftbound = variables_.get();
    c.leftbound_position = leftbound_slot_.data();
    c.label = labels_;
    tables_.Lend(c);
    c.scratch = check_scratch_->check();
    c.stream = false;
  }
  t.products = products_.data();
  t.outputs = outputs_.data();
  t.careful = careful_.data();
  t.careful_outputs = careful_outputs_.data();
  pass_(t);
  fresh_ = false;
}

void layered_schedule::Restart() {
  stale_ = false;
  fresh_ = true;
}

void layered_schedule::Open() {
  if (stale_) {
    ExpandLogMessages();
  }
  fresh_ = true;
}

void layered_schedule::ReserveLogMessages(const graph_sizes& sizes) {
  log_messages& s = *log_;
  s.nm = parameters_.nm;
  const std::size_t edges = static_cast<std::size_t>(sizes.E);
  const std::size_t held = edges * static_cast<std::size_t>(s.nm);
  AllocateOrFail(s.right_value, held);
  AllocateOrFail(s.right_symbol, held);
  AllocateOrFail(s.right_count, edges);
  AllocateOrFail(s.left_value, held);
  AllocateOrFail(s.left_symbol, held);
  AllocateOrFail(s.left_count, edges);
  AllocateOrFail(s.left_fill, edges);
}

// The scratch of the node updates, and where each check position's
// leftbound message lies and at which check each node is first visited.
void layered_schedule::LogAttach() {
  const bipartite_graph& g = *graph_;
  log_messages& s = *log_;
  int largest = 1;
  for (int c = 0; c < g.M; ++c) {
    largest = std::max(largest, g.CheckDegree(c));
  }
  for (int v = 0; v < g.N; ++v) {
    largest = std::max(largest, g.VariableDegree(v));
  }
  const std::size_t room = static_cast<std::size_t>(largest);
  s.check_work.Reserve(*field_, parameters_.nm, largest);
  s.variable_work.Reserve(q_, largest, s.portable);
  AllocateOrFail(s.in_lists, room);
  AllocateOrFail(s.out_lists, room);
  AllocateOrFail(s.full, room);
  AllocateOrFail(s.records, room + 1);
  s.wanted = std::make_unique<bool[]>(room);
  AllocateOrFail(s.variable_position_of, static_cast<std::size_t>(g.E));
  AllocateOrFail(s.first_check, static_cast<std::size_t>(g.N));
  AllocateOrFail(s.next_check, static_cast<std::size_t>(g.E));
  AllocateOrFail(s.check_at, static_cast<std::size_t>(g.E));
  for (int p = 0; p < g.E; ++p) {
    s.variable_position_of[check_position_of_[p]] = p;
    s.check_at[p] = g.edge_check[g.variable_edges[p]];
  }
  for (int c = 0; c < g.M; ++c) {
    for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
      const layered_visit& visit = visits_[p];
      if ((visit.flags & VISIT_FIRST) != 0) {
        s.first_check[visit.variable] = c;
      }
      int next = -1;
      for (int i = visit.begin; i < visit.begin + visit.degree; ++i) {
        const int other = g.edge_check[g.variable_edges[i]];
        next = other > c && (next < 0 || other < next) ? other : next;
      }
      s.next_check[p] = next;
    }
  }
}

// The check-node update of the log-domain decoder on each check node in index
// order, then its visits, all on cut messages.
void layered_schedule::LogPass(symbol_value* edge_ties, symbol_value* edge_first,
                               symbol_value* app_ties, symbol_value* app_first) {
  const bipartite_graph& g = *graph_;
  log_messages& s = *log_;
  for (int c = 0; c < g.M; ++c) {
    const int begin = g.check_start[c];
    const int degree = g.check_start[c + 1] - begin;
    if (degree == 0) {
      continue;
    }
    if (c + LOG_READ_AHEAD < g.M) {
      PrefetchVisitReads(c + LOG_READ_AHEAD);
    }
    if (c + LOG_WRITE_AHEAD < g.M) {
      PrefetchVisitWrites(c + LOG_WRITE_AHEAD);
    }
    if (fresh_) {
      CutGivenRightbound(c);
    }
    for (int i = 0; i < degree; ++i) {
      s.in_lists[i] = s.Right(begin + i);
      s.out_lists[i] = s.Left(s.variable_position_of[begin + i]);
    }
    LogCheckNodeLists(parameters_, degree, s.in_lists.data(), log_labels_ + begin,
                      s.out_lists.data(), s.check_work);
    for (int p = begin; p < begin + degree; ++p) {
      if ((visits_[p].flags & VISIT_REPEAT) == 0) {
        LogVisit(c, p, edge_ties, edge_first, app_ties, app_first);
      }
    }
  }
  stale_ = true;
}

// The messages check c's visits read: each node's channel message and
// leftbound lists, and where its outgoing ones go.
void layered_schedule::PrefetchVisitReads(int c) const {
  const bipartite_graph& g = *graph_;
  const log_messages& s = *log_;
  const long long nm = s.nm;
  for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
    const layered_visit& visit = visits_[p];
    PrefetchBytes(MessageAt(visit.block), static_cast<long long>(q_) * 8);
    PrefetchBytes(s.left_value.data() + visit.begin * nm, visit.degree * nm * 8);
    PrefetchBytes(s.left_symbol.data() + visit.begin * nm, visit.degree * nm * 4);
    PrefetchBytes(s.left_count.data() + visit.begin, visit.degree * 4LL);
    PrefetchBytes(s.left_fill.data() + visit.begin, visit.degree * 8LL);
    PrefetchBytes(check_position_of_.data() + visit.begin, visit.degree * 4LL);
    PrefetchBytes(s.check_at.data() + visit.begin, visit.degree * 4LL);
    PrefetchBytes(g.variable_edges.data() + visit.begin, visit.degree * 4LL);
  }
}

// The cut messages check c's visits write.
void layered_schedule::PrefetchVisitWrites(int c) const {
  const bipartite_graph& g = *graph_;
  const log_messages& s = *log_;
  const long long nm = s.nm;
  for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
    const layered_visit& visit = visits_[p];
    const int next = s.next_check[p];
    for (int i = visit.begin; i < visit.begin + visit.degree; ++i) {
      if (next < 0 || s.check_at[i] == next) {
        const long long position = check_position_of_[i];
        PrefetchBytes(s.right_value.data() + position * nm, nm * 8);
        PrefetchBytes(s.right_symbol.data() + position * nm, nm * 4);
        PrefetchBytes(s.right_count.data() + position, 4);
      }
    }
  }
}

// In a pass after messages were handed out: check c's rightbound messages
// from nodes not yet visited in it are the full ones given, cut here.
void layered_schedule::CutGivenRightbound(int c) {
  const bipartite_graph& g = *graph_;
  log_messages& s = *log_;
  for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
    if (s.first_check[visits_[p].variable] >= c) {
      CutMessage(rightbound_.get() + static_cast<long long>(p) * q_, q_, s.nm, s.Right(p));
    }
  }
}

// The log-domain variable node's messages after check c's update that are
// read before they would change again: the ones to the node's next check, or
// at its last visit the a-posteriori message and every outgoing one but the
// one to c (which its check's update leaves as it was; all of them at a
// first visit after messages were handed out or where the node has several
// edges to c). Each message is so formed from the same messages as when the
// node forms all at every visit. A full copy is kept of each whose decision
// has ties to draw among. In a pass after messages were handed out, the
// leftbound messages of checks after c are the full ones given.
void layered_schedule::LogVisit(int c, int p, symbol_value* edge_ties, symbol_value* edge_first,
                                symbol_value* app_ties, symbol_value* app_first) {
  const bipartite_graph& g = *graph_;
  log_messages& s = *log_;
  const layered_visit& visit = visits_[p];
  const int d = visit.degree;
  const bool every =
      (visit.flags & VISIT_SHARED) != 0 || (fresh_ && (visit.flags & VISIT_FIRST) != 0);
  const int next = s.next_check[p];
  variable_visit parts;
  parts.wanted = s.wanted.get();
  parts.app = next < 0;
  parts.full = fresh_ ? s.full.data() : nullptr;
  for (int i = 0; i < d; ++i) {
    const int position = visit.begin + i;
    const int check = s.check_at[position];
    s.wanted[i] = next < 0 ? every || i != visit.own : check == next;
    s.in_lists[i] = s.Left(position);
    s.out_lists[i] = s.Right(check_position_of_[position]);
    if (fresh_) {
      s.full[i] = check > c ? MessageAt(visit.block + 2LL + i) : nullptr;
    }
  }
  LogVariableNodeVisit(q_, s.nm, d, MessageAt(visit.block), s.in_lists.data(), parts,
                       s.out_lists.data(), s.records.data(), s.variable_work);
  for (int i = 0; i < d; ++i) {
    if (!s.wanted[i]) {
      continue;
    }
    const int position = visit.begin + i;
    const int edge = g.variable_edges[position];
    edge_ties[edge] = s.records[i].ties;
    edge_first[edge] = s.records[i].first;
    if (s.records[i].ties != 1) {
      const double* full = s.variable_work.Outgoing(i);
      std::copy(full, full + q_,
                rightbound_.get() + static_cast<long long>(check_position_of_[position]) * q_);
    }
  }
  if (parts.app) {
    app_ties[visit.variable] = s.records[d].ties;
    app_first[visit.variable] = s.records[d].first;
    if (s.records[d].ties != 1) {
      std::copy(s.variable_work.App(), s.variable_work.App() + q_, MessageAt(visit.block + 1LL));
    }
  }
}

// The full messages of the cut ones the last pass left: each leftbound one
// expanded, each rightbound and a-posteriori one formed again from them, as
// the node's last visit formed it (or, for the one to its last check, the
// visit before, from the same messages).
void layered_schedule::ExpandLogMessages() {
  const bipartite_graph& g = *graph_;
  log_messages& s = *log_;
  stale_ = false;
  variable_visit parts;
  parts.full = s.full.data();
  for (int v = 0; v < g.N; ++v) {
    const int begin = g.variable_start[v];
    const int d = g.VariableDegree(v);
    if (d == 0) {
      continue;
    }
    const long long block = BlockOf(v);
    for (int i = 0; i < d; ++i) {
      double* leftbound = MessageAt(block + 2 + i);
      ExpandMessage(s.Left(begin + i), q_, leftbound);
      s.full[i] = leftbound;
      s.out_lists[i] = s.Right(check_position_of_[begin + i]);
    }
    LogVariableNodeVisit(q_, s.nm, d, MessageAt(block), s.in_lists.data(), parts,
                         s.out_lists.data(), s.records.data(), s.variable_work);
    for (int i = 0; i < d; ++i) {
      const double* full = s.variable_work.Outgoing(i);
      std::copy(full, full + q_,
                rightbound_.get() + static_cast<long long>(check_position_of_[begin + i]) * q_);
    }
    std::copy(s.variable_work.App(), s.variable_work.App() + q_, MessageAt(block + 1));
  }
}
