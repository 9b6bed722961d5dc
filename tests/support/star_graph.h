// Test support: graphs of one node and its neighbours, built directly, with a
// decoder on them, for the check-node and variable-node updates.
#pragma once

#include <memory>
#include <random>
#include <span>
#include <vector>

#include "code/graph.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"
#include "gf/gfq.h"

// Edges 0 .. d-1 of one node; `check_centre` decides which side has one node.
inline bipartite_graph StarGraph(const std::vector<int>& labels, bool check_centre) {
  const int d = static_cast<int>(labels.size());
  bipartite_graph g;
  g.E = d;
  g.N = check_centre ? d : 1;
  g.M = check_centre ? 1 : d;
  g.edge_label = labels;
  g.coset_symbol.assign(g.N, 0);
  for (int j = 0; j < d; ++j) {
    g.edge_variable.push_back(check_centre ? j : 0);
    g.edge_check.push_back(check_centre ? 0 : j);
    g.variable_edges.push_back(j);
    g.check_edges.push_back(j);
  }
  std::vector<int> one_each(d + 1);
  for (int i = 0; i <= d; ++i) {
    one_each[i] = i;
  }
  const std::vector<int> all_in_one = {0, d};
  g.variable_start = check_centre ? one_each : all_in_one;
  g.check_start = check_centre ? all_in_one : one_each;
  g.max_edges.assign(g.N + g.M, 1);
  (check_centre ? g.max_edges[g.N] : g.max_edges[0]) = d;
  return g;
}

// d random nonzero labels of GF(q).
inline std::vector<int> RandomLabels(int q, int d, std::mt19937& rng) {
  std::uniform_int_distribution<int> label(1, q - 1);
  std::vector<int> labels(d);
  for (int& h : labels) {
    h = label(rng);
  }
  return labels;
}

// A decoder over the current field on a star graph.
class star_decoder {
 public:
  // Every thread takes part, however small the star.
  star_decoder(const std::vector<int>& labels, bool check_centre, int threads = 1,
               kernel_set kernels = kernel_set::fastest)
      : graph_(StarGraph(labels, check_centre)),
        pool_(std::make_unique<thread_pool>(threads)),
        decoder_(std::make_unique<bp_decoder>(pool_.get(), kernels, 1)) {
    decoder_->Reserve(graph_sizes{graph_.N, graph_.M, graph_.E});
    decoder_->Attach(graph_);
  }

  const bipartite_graph& graph() const { return graph_; }
  bp_decoder& decoder() { return *decoder_; }

  void Set(std::span<double> target, const std::vector<double>& entries) {
    std::copy(entries.begin(), entries.end(), target.begin());
  }

 private:
  bipartite_graph graph_;
  std::unique_ptr<thread_pool> pool_;
  std::unique_ptr<bp_decoder> decoder_;
};
