// Enumeration of the short cycles and the greedy label swaps that cancel
// them.
#include "construct/cycle_cancellation.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gf/gfq.h"

namespace {

// Depth-first search that steps from variable node to check node and back, with the edges of the
// current path in path_. Each variable node in turn is the root and lower ones are shut out, so a
// cycle is met only from its lowest variable node. List moves the result out, so an object serves
// one call.
class cycle_lister {
 public:
  cycle_lister(const bipartite_graph& g, int longest, std::size_t most)
      : g_(g), longest_(longest), most_(most), on_path_(g.M, false) {}

  std::vector<std::vector<int>> List(bool& complete) {
    for (root_ = 0; root_ < g_.N && !stopped_; ++root_) {
      FromVariable(root_, -1);
    }
    complete = !stopped_;
    return std::move(cycles_);
  }

 private:
  void FromVariable(int v, int previous_edge) {
    for (int i = g_.variable_start[v]; i < g_.variable_start[v + 1] && !stopped_; ++i) {
      const int e = g_.variable_edges[i];
      const int c = g_.edge_check[e];
      // Room is needed for this edge and at least a closing one: with longest_ 8, a path of 6
      // edges may go on and one of 8 may not.
      if (e != previous_edge && !on_path_[c] && static_cast<int>(path_.size()) + 2 <= longest_) {
        on_path_[c] = true;
        path_.push_back(e);
        FromCheck(c, e);
        path_.pop_back();
        on_path_[c] = false;
      }
    }
  }

  void FromCheck(int c, int previous_edge) {
    for (int i = g_.check_start[c]; i < g_.check_start[c + 1] && !stopped_; ++i) {
      const int e = g_.check_edges[i];
      const int u = g_.edge_variable[e];
      if (e == previous_edge || u < root_) {
        continue;
      }
      // Tested before OnPath, which looks only at the far ends of the odd entries and so does not
      // see the root. A double edge at the root closes here as a cycle of 2 edges.
      if (u == root_) {
        Found(e);
      } else if (!OnPath(u)) {
        path_.push_back(e);
        FromVariable(u, e);
        path_.pop_back();
      }
    }
  }

  // Each cycle is met in both directions; the one whose first edge is the
  // lower is kept.
  void Found(int closing_edge) {
    if (path_.front() > closing_edge) {
      return;
    }
    // Tested before storing, so stopped_ means that a cycle beyond most_ was met; exactly most_
    // cycles still count as complete.
    if (cycles_.size() == most_) {
      stopped_ = true;
      return;
    }
    cycles_.push_back(path_);
    cycles_.back().push_back(closing_edge);
  }

  bool OnPath(int u) const {
    for (std::size_t i = 1; i < path_.size(); i += 2) {
      if (g_.edge_variable[path_[i]] == u) {
        return true;
      }
    }
    return false;
  }

  const bipartite_graph& g_;
  int longest_;
  std::size_t most_;
  std::vector<bool> on_path_;
  std::vector<int> path_;
  std::vector<std::vector<int>> cycles_;
  int root_ = 0;
  bool stopped_ = false;
};

// Changes the labels of the caller's graph in place. Between swaps one_[k] tells whether cycle k
// has a product of 1 under the present labels and ones_ counts them, so a trial need only
// recompute the cycles through its two edges.
class canceller {
 public:
  canceller(bipartite_graph& g, std::vector<std::vector<int>> cycles)
      : g_(g), cycles_(std::move(cycles)), through_(g.E), one_(cycles_.size(), false) {
    for (std::size_t k = 0; k < cycles_.size(); ++k) {
      for (const int e : cycles_[k]) {
        through_[e].push_back(k);
      }
      one_[k] = LabelProductIsOne(g, cycles_[k]);
      ones_ += one_[k] ? 1 : 0;
    }
  }

  std::size_t Ones() const { return ones_; }

  void Run() {
    for (std::size_t k = 0; k < cycles_.size(); ++k) {
      if (one_[k]) {
        Cancel(cycles_[k]);
      }
    }
  }

 private:
  void Cancel(const std::vector<int>& cycle) {
    for (const int e : cycle) {
      const int c = g_.edge_check[e];
      for (int i = g_.check_start[c]; i < g_.check_start[c + 1]; ++i) {
        const int f = g_.check_edges[i];
        if (f != e && g_.edge_label[f] != g_.edge_label[e] && SwapHelps(e, f)) {
          return;
        }
      }
    }
  }

  // Swaps the labels of edges e and f of one row and keeps the swap when
  // fewer of the cycles through e or f (the only ones it changes) have a
  // product of 1.
  bool SwapHelps(int e, int f) {
    std::vector<std::size_t> touched = through_[e];
    touched.insert(touched.end(), through_[f].begin(), through_[f].end());
    std::sort(touched.begin(), touched.end());
    // A cycle through both e and f stands in both lists and would otherwise be counted twice.
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::swap(g_.edge_label[e], g_.edge_label[f]);
    std::vector<bool> now;
    std::size_t before = 0;
    std::size_t after = 0;
    for (const std::size_t k : touched) {
      now.push_back(LabelProductIsOne(g_, cycles_[k]));
      before += one_[k] ? 1 : 0;
      after += now.back() ? 1 : 0;
    }
    // A tie is undone too: 2 before and 1 after is kept, 2 and 2 is not. one_ is still untouched
    // here, so restoring the labels is enough.
    if (after >= before) {
      std::swap(g_.edge_label[e], g_.edge_label[f]);
      return false;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      one_[touched[i]] = now[i];
    }
    ones_ -= before - after;
    return true;
  }

  bipartite_graph& g_;
  // Must stay declared before one_, whose size is read from this member once the parameter has
  // been moved from.
  std::vector<std::vector<int>> cycles_;
  std::vector<std::vector<std::size_t>> through_;  // cycles through each edge
  std::vector<bool> one_;
  std::size_t ones_ = 0;
};

}  // namespace

std::vector<std::vector<int>> ShortCycles(const bipartite_graph& graph, int longest,
                                          std::size_t most, bool& complete) {
  return cycle_lister(graph, longest, most).List(complete);
}

// Comparing the two products avoids a division: labels 3, 2, 2, 3 give 3 x 2 and 2 x 3, so the
// result is true.
bool LabelProductIsOne(const bipartite_graph& graph, const std::vector<int>& cycle) {
  GFq even = GFq::One();
  GFq odd = GFq::One();
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    (i % 2 == 0 ? even : odd) *= GFq(graph.edge_label[cycle[i]]);
  }
  return even == odd;
}

cancellation CancelCycles(bipartite_graph& graph, int longest) {
  cancellation result;
  std::vector<std::vector<int>> cycles =
      ShortCycles(graph, longest, MAX_CANCELLED_CYCLES, result.complete);
  result.cycles = cycles.size();
  canceller c(graph, std::move(cycles));
  result.before = c.Ones();
  c.Run();
  result.after = c.Ones();
  return result;
}
