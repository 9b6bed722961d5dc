// Small graphs for the construction tests and brute-force cycle counts.
#include "tests/construct/construct_support.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <vector>

#include "common/random.h"

// Builds small graphs as flat edge arrays and finds their cycles in two independent ways, so that
// one can check the other. In the enumeration, BruteForceCycleSets keeps the edge masks that
// IsCycle accepts, CyclesByLength tallies them by size, and BruteForceGirth reads the first
// non-empty length. GirthByEdgeRemoval uses no masks, so it also serves graphs with too many edges
// to enumerate. Both ways number the nodes jointly, with check node c at N + c.
bipartite_graph GraphOf(int N, int M, const std::vector<std::pair<int, int>>& edges) {
  bipartite_graph g;
  g.N = N;
  g.M = M;
  g.E = static_cast<int>(edges.size());
  std::vector<std::vector<int>> by_variable(N), by_check(M);
  for (int e = 0; e < g.E; ++e) {
    g.edge_variable.push_back(edges[e].first);
    g.edge_check.push_back(edges[e].second);
    g.edge_label.push_back(1);
    by_variable[edges[e].first].push_back(e);
    by_check[edges[e].second].push_back(e);
  }
  // Running offsets: the edges of node v are variable_edges[variable_start[v]] up to but excluding
  // variable_start[v + 1], so degrees 2 and 1 give 0, 2, 3. The variable loop must come before the
  // check loop because max_edges holds the N variable degrees first, then the M check degrees.
  g.variable_start.push_back(0);
  for (const auto& list : by_variable) {
    g.variable_edges.insert(g.variable_edges.end(), list.begin(), list.end());
    g.variable_start.push_back(static_cast<int>(g.variable_edges.size()));
    g.max_edges.push_back(static_cast<int>(list.size()));
  }
  g.check_start.push_back(0);
  for (const auto& list : by_check) {
    g.check_edges.insert(g.check_edges.end(), list.begin(), list.end());
    g.check_start.push_back(static_cast<int>(g.check_edges.size()));
    g.max_edges.push_back(static_cast<int>(list.size()));
  }
  g.coset_symbol.assign(N, 0);
  return g;
}

bipartite_graph RandomSmallGraph(int N, int M, int E, std::uint64_t seed) {
  xoshiro256ss_generator random;
  random.Seed(seed);
  std::vector<std::pair<int, int>> edges;
  for (int e = 0; e < E; ++e) {
    edges.emplace_back(random.UniformInt(N), random.UniformInt(M));
  }
  return GraphOf(N, M, edges);
}

namespace {

// True when the edges of `subset` form one cycle: every node they touch has
// exactly two of them, and they are connected.
bool IsCycle(const bipartite_graph& g, std::uint32_t subset) {
  // Indexed by joint node number, so N + M may be at most 64. This first pass drops a subset at
  // its first node with a third edge, before the costlier union-find.
  int degree[64] = {};
  for (int e = 0; e < g.E; ++e) {
    if ((subset >> e & 1u) != 0 &&
        (++degree[g.edge_variable[e]] > 2 || ++degree[g.N + g.edge_check[e]] > 2)) {
      return false;
    }
  }
  // Cleared because the second pass recognises a node's first edge by a count of zero.
  std::fill(degree, degree + 64, 0);
  std::vector<int> parent(g.N + g.M);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int x) {
    while (parent[x] != x) {
      x = parent[x] = parent[parent[x]];
    }
    return x;
  };
  int components = 0;
  int nodes = 0;
  for (int e = 0; e < g.E; ++e) {
    if ((subset >> e & 1u) == 0) {
      continue;
    }
    const int a = g.edge_variable[e];
    const int b = g.N + g.edge_check[e];
    nodes += (degree[a]++ == 0 ? 1 : 0) + (degree[b]++ == 0 ? 1 : 0);
    // An edge inside one tree adds no union. A 4-cycle has 4 nodes and 3 unions, difference 1; two
    // separate 4-cycles have 8 and 6, and the difference of 2 rejects them.
    if (root(a) != root(b)) {
      parent[root(a)] = root(b);
      ++components;
    }
  }
  for (const int d : degree) {
    if (d != 0 && d != 2) {
      return false;
    }
  }
  // A forest on `nodes` nodes joins them with `components` unions; one cycle
  // leaves exactly one tree.
  return nodes - components == 1;
}

bool Touches(const bipartite_graph& g, std::uint32_t subset, int v) {
  for (int e = 0; e < g.E; ++e) {
    if ((subset >> e & 1u) != 0 && g.edge_variable[e] == v) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::uint32_t> BruteForceCycleSets(const bipartite_graph& graph) {
  std::vector<std::uint32_t> cycles;
  // Bit e of the mask stands for edge e, and the work doubles with each edge.
  for (std::uint32_t subset = 1; subset < (1u << graph.E); ++subset) {
    if (IsCycle(graph, subset)) {
      cycles.push_back(subset);
    }
  }
  return cycles;
}

std::vector<long long> CyclesByLength(const bipartite_graph& graph,
                                      const std::vector<std::uint32_t>& cycles, int v) {
  std::vector<long long> counts(graph.E + 1, 0);
  for (const std::uint32_t cycle : cycles) {
    if (v < 0 || Touches(graph, cycle, v)) {
      ++counts[std::popcount(cycle)];
    }
  }
  return counts;
}

int BruteForceGirth(const std::vector<long long>& counts) {
  for (std::size_t length = 0; length < counts.size(); ++length) {
    if (counts[length] > 0) {
      return static_cast<int>(length);
    }
  }
  return 0;
}

int GirthByEdgeRemoval(const bipartite_graph& g) {
  // The edge index lets the search skip only the removed edge: a parallel twin stays, gives
  // distance 1 and so girth 2.
  std::vector<std::vector<std::pair<int, int>>> next(g.N + g.M);  // (far end, edge)
  for (int e = 0; e < g.E; ++e) {
    next[g.edge_variable[e]].emplace_back(g.N + g.edge_check[e], e);
    next[g.N + g.edge_check[e]].emplace_back(g.edge_variable[e], e);
  }
  int girth = 0;
  for (int removed = 0; removed < g.E; ++removed) {
    std::vector<int> distance(g.N + g.M, -1);
    std::vector<int> queue{g.edge_variable[removed]};
    distance[queue[0]] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      for (const auto& [y, e] : next[queue[head]]) {
        if (e != removed && distance[y] < 0) {
          distance[y] = distance[queue[head]] + 1;
          queue.push_back(y);
        }
      }
    }
    const int d = distance[g.N + g.edge_check[removed]];
    // The distance stays -1 when the removed edge was the only link between its ends, so no cycle
    // uses it.
    if (d > 0 && (girth == 0 || d + 1 < girth)) {
      girth = d + 1;
    }
  }
  return girth;
}
