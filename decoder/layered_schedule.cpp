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
}

layered_schedule::~layered_schedule() = default;

void layered_schedule::Reserve(const graph_sizes& sizes) {
  const std::size_t q = static_cast<std::size_t>(q_);
  AllocateAligned(variables_, variables_size_,
                  (2 * static_cast<std::size_t>(sizes.N) + sizes.E) * q);
  AllocateAligned(rightbound_, rightbound_size_, static_cast<std::size_t>(sizes.E) * q);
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
    log_work_.Reserve(*field_, parameters_.nm, largest_check);
    AllocateOrFail(incoming_, static_cast<std::size_t>(largest_check));
    AllocateOrFail(outgoing_, static_cast<std::size_t>(largest_check));
  } else if (has_check_update_) {
    check_scratch_ = std::make_unique<update_scratch>(q_, largest_check, 1);
  }
}

std::span<double> layered_schedule::Channel(int v) {
  fresh_ = true;
  return {variables_.get() + BlockOf(v) * q_, static_cast<std::size_t>(q_)};
}

std::span<double> layered_schedule::App(int v) {
  fresh_ = true;
  return {variables_.get() + (BlockOf(v) + 1) * q_, static_cast<std::size_t>(q_)};
}

std::span<double> layered_schedule::Leftbound(int j) {
  fresh_ = true;
  return {variables_.get() + static_cast<long long>(slot_of_edge_[j]) * q_,
          static_cast<std::size_t>(q_)};
}

std::span<double> layered_schedule::Rightbound(int j) {
  fresh_ = true;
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
  fresh_ = true;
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

namespace {

// The log-domain variable node's normalisation: every entry less the
// smallest (the first entry, then each smaller one), and the first pass of
// the decision on the result.
void SubtractSmallestAndRecord(double* m, int q, symbol_value& ties, symbol_value& first) {
  double smallest = m[0];
  for (int x = 1; x < q; ++x) {
    smallest = m[x] < smallest ? m[x] : smallest;
  }
  for (int x = 0; x < q; ++x) {
    m[x] -= smallest;
  }
  RecordSmallest(m, q, ties, first);
}

// x = a + b, entry by entry; x may be a.
void AddPair(const double* a, const double* b, double* x, int q) {
  for (int k = 0; k < q; ++k) {
    x[k] = a[k] + b[k];
  }
}

}  // namespace

// The check-node update of the log-domain decoder on each check node in index
// order, then its visits.
void layered_schedule::LogPass(symbol_value* edge_ties, symbol_value* edge_first,
                               symbol_value* app_ties, symbol_value* app_first) {
  const bipartite_graph& g = *graph_;
  for (int c = 0; c < g.M; ++c) {
    const int begin = g.check_start[c];
    const int degree = g.check_start[c + 1] - begin;
    if (degree == 0) {
      continue;
    }
    for (int i = 0; i < degree; ++i) {
      incoming_[i] = rightbound_.get() + static_cast<long long>(begin + i) * q_;
      outgoing_[i] = MessageAt(leftbound_slot_[begin + i]);
    }
    LogCheckNodeUpdate(parameters_, q_, degree, incoming_.data(), log_labels_ + begin,
                       outgoing_.data(), log_work_);
    for (int p = begin; p < begin + degree; ++p) {
      if ((visits_[p].flags & VISIT_REPEAT) == 0) {
        LogVisit(visits_[p], edge_ties, edge_first, app_ties, app_first);
      }
    }
  }
}

// The log-domain variable node's messages that a visit changes: outgoing i
// is ((channel + in_0) + ... + in_(i-1)) + in_(i+1) + ..., less its smallest
// entry, the shared prefixes formed once; the a-posteriori message at the
// last visit. Which messages a visit leaves out is as for belief
// propagation (layered_pass_kernel.h).
void layered_schedule::LogVisit(const layered_visit& visit, symbol_value* edge_ties,
                                symbol_value* edge_first, symbol_value* app_ties,
                                symbol_value* app_first) {
  const int d = visit.degree;
  const bool every =
      (visit.flags & VISIT_SHARED) != 0 || (fresh_ && (visit.flags & VISIT_FIRST) != 0);
  const bool last = (visit.flags & VISIT_LAST) != 0;
  const double* channel = MessageAt(visit.block);
  auto leftbound = [&](int m) -> const double* { return MessageAt(visit.block + 2LL + m); };
  double* scratch = products_.data();
  auto prefix = [&](int m) -> const double* {
    return m == 0 ? channel : scratch + static_cast<long long>(m - 1) * q_;
  };
  const int top = last ? d : (every || visit.own != d - 1 ? d - 1 : d - 2);
  for (int m = 1; m <= top; ++m) {
    AddPair(prefix(m - 1), leftbound(m - 1), scratch + static_cast<long long>(m - 1) * q_, q_);
  }
  for (int i = 0; i < d; ++i) {
    if (!every && i == visit.own) {
      continue;
    }
    const int p = visit.begin + i;
    double* target = rightbound_.get() + static_cast<long long>(check_position_of_[p]) * q_;
    if (i == d - 1) {
      std::copy(prefix(d - 1), prefix(d - 1) + q_, target);
    } else {
      AddPair(prefix(i), leftbound(i + 1), target, q_);
      for (int m = i + 2; m < d; ++m) {
        AddPair(target, leftbound(m), target, q_);
      }
    }
    const int edge = graph_->variable_edges[p];
    SubtractSmallestAndRecord(target, q_, edge_ties[edge], edge_first[edge]);
  }
  if (last) {
    double* app = MessageAt(visit.block + 1LL);
    std::copy(prefix(d), prefix(d) + q_, app);
    SubtractSmallestAndRecord(app, q_, app_ties[visit.variable], app_first[visit.variable]);
  }
}
