// The visit lists of the layered schedule and the choice of kernel build.
#include "decoder/layered_bp.h"

#include <algorithm>

#include "common/fatal.h"
#include "decoder/decoder.h"

// The tables are built only when q is a power of two from 2 to MAX_Q: 16 & 15 is 0, so 16 passes,
// while 12 & 11 is 8, so 12 does not. For any other q the tables stay unbuilt, and Attach and Pass
// test the same flag before they touch them.
layered_bp::layered_bp(int q, bool portable)
    : q_(q),
      avx2_(!portable && Avx2KernelsAvailable()),
      has_check_update_(q >= 2 && q <= MAX_Q && (q & (q - 1)) == 0) {
  if (has_check_update_) {
    BuildUpdateTables(q, tables_);
  }
}

layered_bp::~layered_bp() = default;

// Keeps pointers to the graph and to the label data, so both must stay alive and in place until
// the last Pass over them. Must run before the first Pass, and again whenever the graph changes.
void layered_bp::Attach(const bipartite_graph& graph, const std::vector<int>& check_position,
                        const std::vector<symbol_value>& labels) {
  graph_ = &graph;
  labels_ = labels.data();
  fresh_ = true;
  AllocateOrFail(visits_, static_cast<std::size_t>(graph.E));
  AllocateOrFail(check_position_of_, static_cast<std::size_t>(graph.E));
  AllocateOrFail(variable_position_, static_cast<std::size_t>(graph.E));
  AllocateOrFail(leftbound_slot_, static_cast<std::size_t>(graph.E));
  for (int p = 0; p < graph.E; ++p) {
    check_position_of_[p] = check_position[graph.variable_edges[p]];
    variable_position_[graph.variable_edges[p]] = p;
  }
  // Needs the whole inverse from the loop above, since a check may name any edge. With
  // variable_edges {2, 0, 1} and check_edges {1, 2, 0}, variable_position_ is {1, 2, 0} and the
  // slots are {2, 0, 1}.
  for (int p = 0; p < graph.E; ++p) {
    leftbound_slot_[p] = variable_position_[graph.check_edges[p]];
  }
  // The check position of each node's last visit, marked once all are known.
  std::vector<int> last_visit;
  AllocateOrFail(last_visit, static_cast<std::size_t>(graph.N));
  std::fill(last_visit.begin(), last_visit.end(), -1);
  long long largest_doubles = 1;
  int largest_outputs = 1;
  int largest_check = 1;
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
      visit.variable = v;
      visit.begin = graph.variable_start[v];
      visit.degree = graph.VariableDegree(v);
      for (int i = 0; i < visit.degree; ++i) {
        if (graph.variable_edges[visit.begin + i] == edge) {
          visit.own = i;
        } else if (graph.edge_check[graph.variable_edges[visit.begin + i]] == c) {
          visit.flags |= VISIT_SHARED;
        }
      }
      // A check that meets nodes 5, 7, 5 marks its third position as a repeat, while its first and
      // third are both shared.
      for (int earlier = begin; earlier < p; ++earlier) {
        if (visits_[earlier].variable == v) {
          visit.flags |= VISIT_REPEAT;
        }
      }
      // A repeat takes no room and leaves last_visit alone, so the first and last marks fall on a
      // node's leading position within a check.
      if ((visit.flags & VISIT_REPEAT) != 0) {
        continue;
      }
      if (last_visit[v] < 0) {
        visit.flags |= VISIT_FIRST;
      }
      last_visit[v] = p;
      // With q = 4, a check on nodes of degrees 3 and 2 needs 28 + 20 = 48 doubles and 4 + 3 = 7
      // outputs. Only the largest check counts, as the buffers are sized for one check at a time.
      doubles += (2LL * visit.degree + 1) * q_;
      outputs += visit.degree + 1;
    }
    largest_doubles = std::max(largest_doubles, doubles);
    largest_outputs = std::max(largest_outputs, outputs);
  }
  // Only now is each node's final visit known. A node without edges still holds -1 and is skipped;
  // one met by a single check is marked both first and last.
  for (int v = 0; v < graph.N; ++v) {
    if (last_visit[v] >= 0) {
      visits_[last_visit[v]].flags |= VISIT_LAST;
    }
  }
  AllocateOrFail(outputs_, static_cast<std::size_t>(largest_outputs));
  if (has_check_update_) {
    check_scratch_ = std::make_unique<update_scratch>(q_, largest_check, 1);
  }
  AllocateOrFail(products_, static_cast<std::size_t>(largest_doubles));
}

void layered_bp::Pass(const layered_messages& messages) {
  const bipartite_graph& g = *graph_;
  layered_pass_task t;
  t.q = q_;
  t.checks = g.M;
  t.check_start = g.check_start.data();
  t.visits = visits_.data();
  t.channel = messages.channel;
  t.leftbound = messages.leftbound;
  t.rightbound = messages.rightbound;
  t.app = messages.app;
  t.edge_of = g.variable_edges.data();
  t.check_position_of = check_position_of_.data();
  t.edge_ties = messages.edge_ties;
  t.edge_first = messages.edge_first;
  t.app_ties = messages.app_ties;
  t.app_first = messages.app_first;
  // True only for the first pass after Attach; cleared below once the kernel has run.
  t.fresh = fresh_;
  t.has_check_update = has_check_update_;
  if (has_check_update_) {
    check_sweep_task& c = t.check;
    c.q = q_;
    c.check_start = g.check_start.data();
    c.rightbound = messages.rightbound;
    c.leftbound = messages.leftbound;
    c.leftbound_position = leftbound_slot_.data();
    c.label = labels_;
    tables_.Lend(c);
    c.scratch = check_scratch_->check();
    c.stream = false;
  }
  t.products = products_.data();
  t.outputs = outputs_.data();
  if (avx2_) {
    LayeredPassAvx2(t);
  } else {
    LayeredPassPortable(t);
  }
  fresh_ = false;
}
