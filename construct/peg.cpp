// Progressive edge growth by breadth-first search, layer of check nodes by
// layer, until every open check node is reached or the tree stops growing.
#include "construct/peg.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/fatal.h"

namespace {

class edge_growth {
 public:
  edge_growth(const degree_plan& plan, xoshiro256ss_generator& random)
      : plan_(plan),
        random_(random),
        graph_(static_cast<int>(plan.variable_degrees.size()),
               static_cast<int>(plan.check_degrees.size())),
        check_mark_(plan.check_degrees.size(), 0),
        variable_mark_(plan.variable_degrees.size(), 0) {
    open_checks_ = static_cast<int>(plan.check_degrees.size());
  }

  growing_graph Grow() {
    for (int v = 0; v < static_cast<int>(plan_.variable_degrees.size()); ++v) {
      for (int k = 0; k < plan_.variable_degrees[v]; ++k) {
        const std::vector<int> candidates = k == 0 ? FirstCandidates() : FarthestCandidates(v);
        Join(v, candidates.empty() ? MakeRoom(v) : ChooseCheck(candidates));
      }
    }
    return std::move(graph_);
  }

 private:
  bool Open(int c) const {
    return static_cast<int>(graph_.check_variables[c].size()) < plan_.check_degrees[c];
  }

  void Join(int v, int c) {
    graph_.Join(v, c);
    if (!Open(c)) {
      --open_checks_;
    }
  }

  std::vector<int> FirstCandidates() const {
    std::vector<int> open;
    for (int c = 0; c < static_cast<int>(check_mark_.size()); ++c) {
      if (Open(c)) {
        open.push_back(c);
      }
    }
    return open;
  }

  // The open check nodes not marked in this search.
  std::vector<int> UnreachedOpen() const {
    std::vector<int> open;
    for (int c = 0; c < static_cast<int>(check_mark_.size()); ++c) {
      if (Open(c) && check_mark_[c] != stamp_) {
        open.push_back(c);
      }
    }
    return open;
  }

  // Marks the check nodes of `layer`'s variable nodes' not yet reached.
  std::vector<int> NextLayer(const std::vector<int>& layer, int& open_reached) {
    std::vector<int> next;
    for (const int c : layer) {
      for (const int u : graph_.check_variables[c]) {
        if (variable_mark_[u] == stamp_) {
          continue;
        }
        variable_mark_[u] = stamp_;
        for (const int d : graph_.variable_checks[u]) {
          if (check_mark_[d] != stamp_) {
            check_mark_[d] = stamp_;
            next.push_back(d);
            open_reached += Open(d) ? 1 : 0;
          }
        }
      }
    }
    return next;
  }

  std::vector<int> FarthestCandidates(int v) {
    ++stamp_;
    variable_mark_[v] = stamp_;
    std::vector<int> layer;
    int open_reached = 0;
    for (const int c : graph_.variable_checks[v]) {
      check_mark_[c] = stamp_;
      layer.push_back(c);
      open_reached += Open(c) ? 1 : 0;
    }
    if (open_reached == open_checks_) {
      return {};  // every open check node is already joined to v
    }
    for (;;) {
      std::vector<int> next = NextLayer(layer, open_reached);
      if (next.empty()) {
        return UnreachedOpen();  // the tree stopped growing
      }
      if (open_reached == open_checks_) {
        // The last open check nodes are first reached in this layer: they
        // are the farthest.
        return OpenIn(next);
      }
      layer = std::move(next);
    }
  }

  std::vector<int> OpenIn(const std::vector<int>& checks) const {
    std::vector<int> open;
    for (const int c : checks) {
      if (Open(c)) {
        open.push_back(c);
      }
    }
    return open;
  }

  // Every open check node is joined to v already: an edge (u, d) of another
  // node, with d not joined to v and u not joined to the open check node c,
  // is moved to (u, c), and v takes d. The first such c, d and u in index
  // order are taken.
  int MakeRoom(int v) {
    const int M = static_cast<int>(graph_.check_variables.size());
    for (const int c : graph_.variable_checks[v]) {
      if (!Open(c)) {
        continue;
      }
      for (int d = 0; d < M; ++d) {
        if (graph_.Joined(v, d)) {
          continue;
        }
        for (const int u : graph_.check_variables[d]) {
          if (!graph_.Joined(u, c)) {
            Move(u, d, c);
            return d;
          }
        }
      }
    }
    Fail("nbldpc-construct: the ensemble cannot be realised: variable node ", v + 1,
         " can only be joined to check nodes it is joined to already (a double edge)\n");
  }

  // Moves the edge (u, from) to (u, to).
  void Move(int u, int from, int to) {
    std::vector<int>& checks = graph_.variable_checks[u];
    *std::find(checks.begin(), checks.end(), from) = to;
    std::vector<int>& variables = graph_.check_variables[from];
    variables.erase(std::find(variables.begin(), variables.end(), u));
    open_checks_ += variables.size() + 1 == static_cast<std::size_t>(plan_.check_degrees[from]);
    graph_.check_variables[to].push_back(u);
    if (!Open(to)) {
      --open_checks_;
    }
  }

  int ChooseCheck(const std::vector<int>& candidates) {
    std::size_t least = graph_.check_variables[candidates[0]].size();
    for (const int c : candidates) {
      least = std::min(least, graph_.check_variables[c].size());
    }
    std::vector<int> tied;
    for (const int c : candidates) {
      if (graph_.check_variables[c].size() == least) {
        tied.push_back(c);
      }
    }
    return tied[static_cast<std::size_t>(random_.UniformInt(static_cast<int>(tied.size())))];
  }

  const degree_plan& plan_;
  xoshiro256ss_generator& random_;
  growing_graph graph_;
  std::vector<int> check_mark_;
  std::vector<int> variable_mark_;
  int stamp_ = 0;
  int open_checks_ = 0;
};

}  // namespace

growing_graph GrowEdges(const degree_plan& plan, xoshiro256ss_generator& random) {
  return edge_growth(plan, random).Grow();
}
