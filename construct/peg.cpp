// Progressive edge growth by breadth-first search, layer of check nodes by
// layer, until every open check node is reached or the tree stops growing.
#include "construct/peg.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/fatal.h"
#include "construct/growing_graph.h"

namespace {

// Neighbour lists in two flat arrays, each node's slice sized by its planned
// degree: the breadth-first searches, which make nearly all of the work, read
// them without a pointer per node.
struct flat_lists {
  std::vector<int> start;  // node count + 1 entries
  std::vector<int> count;
  std::vector<int> items;

  explicit flat_lists(const std::vector<int>& sizes)
      : start(sizes.size() + 1, 0), count(sizes.size(), 0) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      start[i + 1] = start[i] + sizes[i];
    }
    items.assign(static_cast<std::size_t>(start.back()), 0);
  }

  const int* Begin(int x) const { return &items[start[x]]; }
  const int* End(int x) const { return &items[start[x]] + count[x]; }
  void Add(int x, int item) { items[start[x] + count[x]++] = item; }
  bool Holds(int x, int item) const { return std::find(Begin(x), End(x), item) != End(x); }
};

class edge_growth {
 public:
  edge_growth(const degree_plan& plan, xoshiro256ss_generator& random, bool ace)
      : plan_(plan),
        random_(random),
        ace_(ace),
        checks_of_(plan.variable_degrees),
        variables_of_(plan.check_degrees),
        check_mark_(plan.check_degrees.size(), 0),
        check_depth_(plan.check_degrees.size(), 0),
        check_ace_(plan.check_degrees.size(), 0),
        variable_mark_(plan.variable_degrees.size(), 0),
        variable_depth_(plan.variable_degrees.size(), 0),
        variable_ace_(plan.variable_degrees.size(), 0) {
    open_checks_ = static_cast<int>(plan.check_degrees.size());
  }

  growing_graph Grow() {
    const int N = static_cast<int>(plan_.variable_degrees.size());
    for (int v = 0; v < N; ++v) {
      for (int k = 0; k < plan_.variable_degrees[v]; ++k) {
        const std::vector<int> candidates = k == 0 ? FirstCandidates() : FarthestCandidates(v);
        Join(v, candidates.empty() ? MakeRoom(v) : ChooseCheck(candidates));
      }
    }
    growing_graph g(N, static_cast<int>(plan_.check_degrees.size()));
    for (int v = 0; v < N; ++v) {
      for (const int* c = checks_of_.Begin(v); c != checks_of_.End(v); ++c) {
        g.Join(v, *c);
      }
    }
    return g;
  }

 private:
  int Checks() const { return static_cast<int>(plan_.check_degrees.size()); }

  bool Open(int c) const { return variables_of_.count[c] < plan_.check_degrees[c]; }

  void Join(int v, int c) {
    checks_of_.Add(v, c);
    variables_of_.Add(c, v);
    if (!Open(c)) {
      --open_checks_;
    }
  }

  std::vector<int> FirstCandidates() const {
    std::vector<int> open;
    for (int c = 0; c < Checks(); ++c) {
      if (Open(c)) {
        open.push_back(c);
      }
    }
    return open;
  }

  // The open check nodes not marked in this search.
  std::vector<int> UnreachedOpen() const {
    std::vector<int> open;
    for (int c = 0; c < Checks(); ++c) {
      if (Open(c) && check_mark_[c] != stamp_) {
        open.push_back(c);
      }
    }
    return open;
  }

  // The variable nodes first reached from `layer` (at depth `depth`), in the
  // order met, each with the largest ACE of a shortest path to it.
  std::vector<int> NextVariables(const std::vector<int>& layer, int depth) {
    std::vector<int> reached;
    for (const int c : layer) {
      for (const int* u = variables_of_.Begin(c); u != variables_of_.End(c); ++u) {
        const int ace = check_ace_[c] + plan_.variable_degrees[*u] - 2;
        if (variable_mark_[*u] != stamp_) {
          variable_mark_[*u] = stamp_;
          variable_depth_[*u] = depth;
          variable_ace_[*u] = ace;
          reached.push_back(*u);
        } else if (variable_depth_[*u] == depth) {
          variable_ace_[*u] = std::max(variable_ace_[*u], ace);
        }
      }
    }
    return reached;
  }

  // Marks the check nodes of `layer`'s variable nodes not yet reached.
  std::vector<int> NextLayer(const std::vector<int>& layer, int& open_reached, int depth) {
    if (ace_) {
      return NextLayerWithAce(layer, open_reached, depth);
    }
    std::vector<int> next;
    for (const int c : layer) {
      for (const int* u = variables_of_.Begin(c); u != variables_of_.End(c); ++u) {
        if (variable_mark_[*u] == stamp_) {
          continue;
        }
        variable_mark_[*u] = stamp_;
        for (const int* d = checks_of_.Begin(*u); d != checks_of_.End(*u); ++d) {
          if (check_mark_[*d] != stamp_) {
            check_mark_[*d] = stamp_;
            next.push_back(*d);
            open_reached += Open(*d) ? 1 : 0;
          }
        }
      }
    }
    return next;
  }

  // The same layer, in the same order, with the ACE of the paths: a path's
  // ACE is the sum of (degree - 2) over its variable nodes, the root
  // included; each node keeps the largest over its shortest paths.
  std::vector<int> NextLayerWithAce(const std::vector<int>& layer, int& open_reached, int depth) {
    std::vector<int> next;
    for (const int u : NextVariables(layer, depth)) {
      for (const int* d = checks_of_.Begin(u); d != checks_of_.End(u); ++d) {
        if (check_mark_[*d] != stamp_) {
          check_mark_[*d] = stamp_;
          check_depth_[*d] = depth;
          check_ace_[*d] = variable_ace_[u];
          next.push_back(*d);
          open_reached += Open(*d) ? 1 : 0;
        } else if (check_depth_[*d] == depth) {
          check_ace_[*d] = std::max(check_ace_[*d], variable_ace_[u]);
        }
      }
    }
    return next;
  }

  // The candidates whose new edge closes the cycle of the largest ACE.
  std::vector<int> HighestAce(const std::vector<int>& candidates) const {
    int highest = check_ace_[candidates[0]];
    for (const int c : candidates) {
      highest = std::max(highest, check_ace_[c]);
    }
    std::vector<int> kept;
    for (const int c : candidates) {
      if (check_ace_[c] == highest) {
        kept.push_back(c);
      }
    }
    return kept;
  }

  std::vector<int> FarthestCandidates(int v) {
    ++stamp_;
    variable_mark_[v] = stamp_;
    variable_depth_[v] = 0;
    std::vector<int> layer;
    int open_reached = 0;
    for (const int* c = checks_of_.Begin(v); c != checks_of_.End(v); ++c) {
      check_mark_[*c] = stamp_;
      check_depth_[*c] = 0;
      check_ace_[*c] = plan_.variable_degrees[v] - 2;
      layer.push_back(*c);
      open_reached += Open(*c) ? 1 : 0;
    }
    if (open_reached == open_checks_) {
      return {};  // every open check node is already joined to v
    }
    for (int depth = 1;; ++depth) {
      std::vector<int> next = NextLayer(layer, open_reached, depth);
      if (next.empty()) {
        return UnreachedOpen();  // the tree stopped growing
      }
      if (open_reached == open_checks_) {
        // The last open check nodes are first reached in this layer: they
        // are the farthest.
        return ace_ ? HighestAce(OpenIn(next)) : OpenIn(next);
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
    for (const int* c = checks_of_.Begin(v); c != checks_of_.End(v); ++c) {
      if (!Open(*c)) {
        continue;
      }
      for (int d = 0; d < Checks(); ++d) {
        if (checks_of_.Holds(v, d)) {
          continue;
        }
        for (const int* u = variables_of_.Begin(d); u != variables_of_.End(d); ++u) {
          if (!checks_of_.Holds(*u, *c)) {
            const int moved = *u;
            Move(moved, d, *c);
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
    *std::find(&checks_of_.items[checks_of_.start[u]],
               &checks_of_.items[checks_of_.start[u]] + checks_of_.count[u], from) = to;
    int* first = &variables_of_.items[variables_of_.start[from]];
    int* last = first + variables_of_.count[from];
    std::rotate(std::find(first, last, u), std::find(first, last, u) + 1, last);
    open_checks_ += Open(from) ? 0 : 1;
    --variables_of_.count[from];
    variables_of_.Add(to, u);
    if (!Open(to)) {
      --open_checks_;
    }
  }

  int ChooseCheck(const std::vector<int>& candidates) {
    int least = variables_of_.count[candidates[0]];
    for (const int c : candidates) {
      least = std::min(least, variables_of_.count[c]);
    }
    std::vector<int> tied;
    for (const int c : candidates) {
      if (variables_of_.count[c] == least) {
        tied.push_back(c);
      }
    }
    return tied[static_cast<std::size_t>(random_.UniformInt(static_cast<int>(tied.size())))];
  }

  const degree_plan& plan_;
  xoshiro256ss_generator& random_;
  bool ace_;
  flat_lists checks_of_;     // per variable node
  flat_lists variables_of_;  // per check node
  std::vector<int> check_mark_;
  std::vector<int> check_depth_;  // layer of the current search, from 0
  std::vector<int> check_ace_;    // largest ACE of a shortest path to the node
  std::vector<int> variable_mark_;
  std::vector<int> variable_depth_;
  std::vector<int> variable_ace_;
  int stamp_ = 0;
  int open_checks_ = 0;
};

}  // namespace

growing_graph GrowEdges(const degree_plan& plan, xoshiro256ss_generator& random, bool ace) {
  return edge_growth(plan, random, ace).Grow();
}
