// Girth by breadth-first search from each variable node, and cycle counts by
// non-backtracking walks (below twice the girth) or by path enumeration.
#include "construct/graph_cycles.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// The graph's nodes as one range: variable nodes 0 .. N-1, check nodes N ..
// N+M-1; the edges of node x and the far end of edge e seen from x.
struct node_view {
  const bipartite_graph& g;

  int Count() const { return g.N + g.M; }
  // Pointer arithmetic rather than indexing: a graph without edges has
  // empty edge arrays, which no element of may be named.
  const int* EdgesBegin(int x) const {
    return x < g.N ? g.variable_edges.data() + g.variable_start[x]
                   : g.check_edges.data() + g.check_start[x - g.N];
  }
  int Degree(int x) const { return x < g.N ? g.VariableDegree(x) : g.CheckDegree(x - g.N); }
  int FarEnd(int x, int e) const { return x < g.N ? g.N + g.edge_check[e] : g.edge_variable[e]; }
};

struct search_node {
  int distance = -1;
  int branch = -1;       // the first edge of the tree path from the root
  int parent_edge = -1;  // the edge that reached the node
};

class local_girth_search {
 public:
  explicit local_girth_search(const bipartite_graph& g) : view_{g}, nodes_(view_.Count()) {}

  int From(int root) {
    int best = 0;
    visited_.clear();
    queue_.assign(1, root);
    Visit(root, search_node{0, -1, -1});
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const int x = queue_[head];
      const search_node at = nodes_[x];
      if (best != 0 && 2 * at.distance >= best) {
        break;
      }
      Expand(x, at, best);
    }
    for (const int x : visited_) {
      nodes_[x] = search_node{};
    }
    return best;
  }

 private:
  void Visit(int x, const search_node& n) {
    nodes_[x] = n;
    visited_.push_back(x);
  }

  void Expand(int x, const search_node& at, int& best) {
    const int* edges = view_.EdgesBegin(x);
    for (int i = 0; i < view_.Degree(x); ++i) {
      const int e = edges[i];
      if (e == at.parent_edge) {
        continue;
      }
      const int y = view_.FarEnd(x, e);
      const search_node& there = nodes_[y];
      if (there.distance < 0) {
        Visit(y, search_node{at.distance + 1, at.branch < 0 ? e : at.branch, e});
        queue_.push_back(y);
      } else if (e != there.parent_edge && there.branch != at.branch) {
        const int length = at.distance + there.distance + 1;
        best = best == 0 ? length : std::min(best, length);
      }
    }
  }

  node_view view_;
  std::vector<search_node> nodes_;
  std::vector<int> visited_;
  std::vector<int> queue_;
};

// One non-backtracking walk from the root: where it ends, its first and its
// last edge.
using walk_end = std::tuple<int, int, int>;

void CollectWalks(const node_view& view, int x, int previous_edge, int first_edge, int steps,
                  std::vector<walk_end>& ends) {
  if (steps == 0) {
    ends.emplace_back(x, first_edge, previous_edge);
    return;
  }
  const int* edges = view.EdgesBegin(x);
  for (int i = 0; i < view.Degree(x); ++i) {
    const int e = edges[i];
    if (e != previous_edge) {
      CollectWalks(view, view.FarEnd(x, e), e, first_edge < 0 ? e : first_edge, steps - 1, ends);
    }
  }
}

// Sum of squares of the sizes of the runs of equal keys in sorted `keys`.
template <class Key>
long long SumOfSquaredRuns(std::vector<Key>& keys) {
  std::sort(keys.begin(), keys.end());
  long long sum = 0;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) {
      ++j;
    }
    const auto run = static_cast<long long>(j - i);
    sum += run * run;
    i = j;
  }
  return sum;
}

// Closed non-backtracking walks of length 2k from v, split into two halves
// of k steps from v that end at the same node, differ in their first edges
// (no tail at v) and in their last edges (no turn back at the middle).
long long ClosedWalksFrom(const node_view& view, int v, int k) {
  std::vector<walk_end> ends;
  CollectWalks(view, v, -1, -1, k, ends);
  std::vector<long long> by_end, by_first, by_last;
  std::vector<walk_end> by_both = ends;
  const long long stride = static_cast<long long>(view.g.E) + 1;
  for (const auto& [node, first, last] : ends) {
    by_end.push_back(node);
    by_first.push_back(node * stride + first);
    by_last.push_back(node * stride + last);
  }
  return SumOfSquaredRuns(by_end) - SumOfSquaredRuns(by_first) - SumOfSquaredRuns(by_last) +
         SumOfSquaredRuns(by_both);
}

class path_enumeration {
 public:
  path_enumeration(const node_view& view, int root, int length)
      : view_(view), root_(root), length_(length), on_path_(view.Count(), false) {}

  // Closed paths of `length` edges from the root with distinct nodes, each
  // cycle once per direction.
  long long Count() {
    on_path_[root_] = true;
    Extend(root_, -1, 0);
    return found_;
  }

 private:
  void Extend(int x, int previous_edge, int steps) {
    const int* edges = view_.EdgesBegin(x);
    for (int i = 0; i < view_.Degree(x); ++i) {
      const int e = edges[i];
      if (e == previous_edge) {
        continue;
      }
      const int y = view_.FarEnd(x, e);
      if (steps + 1 == length_) {
        found_ += y == root_ ? 1 : 0;
      } else if (!on_path_[y]) {
        on_path_[y] = true;
        Extend(y, e, steps + 1);
        on_path_[y] = false;
      }
    }
  }

  const node_view& view_;
  int root_;
  int length_;
  std::vector<bool> on_path_;
  long long found_ = 0;
};

}  // namespace

int LocalGirth(const bipartite_graph& graph, int v) {
  return local_girth_search(graph).From(v);
}

std::vector<int> LocalGirths(const bipartite_graph& graph) {
  local_girth_search search(graph);
  std::vector<int> girths(graph.N);
  for (int v = 0; v < graph.N; ++v) {
    girths[v] = search.From(v);
  }
  return girths;
}

int GirthOf(const std::vector<int>& local_girths) {
  int girth = 0;
  for (const int g : local_girths) {
    if (g != 0 && (girth == 0 || g < girth)) {
      girth = g;
    }
  }
  return girth;
}

long long CyclesThrough(const bipartite_graph& graph, int v, int length, int girth) {
  const node_view view{graph};
  if (length < girth) {
    return 0;
  }
  if (length < 2 * girth) {
    return ClosedWalksFrom(view, v, length / 2) / 2;
  }
  return path_enumeration(view, v, length).Count() / 2;
}

std::vector<cycle_count> CountCycles(const bipartite_graph& graph, int girth, int lengths) {
  std::vector<cycle_count> counts;
  for (int i = 0; i < lengths; ++i) {
    cycle_count c;
    c.length = girth + 2 * i;
    long long sum = 0;
    for (int v = 0; v < graph.N; ++v) {
      const long long through = CyclesThrough(graph, v, c.length, girth);
      sum += through;
      c.least_through = v == 0 ? through : std::min(c.least_through, through);
      c.most_through = std::max(c.most_through, through);
    }
    // Each cycle passes through length / 2 variable nodes.
    c.total = sum / (c.length / 2);
    c.mean_through = graph.N > 0 ? static_cast<double>(sum) / graph.N : 0.0;
    counts.push_back(c);
  }
  return counts;
}
