// A specific code's bipartite (Tanner) graph over GF(q): read from and written
// to graph files, or built from arrays of edges and labels.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nbldpc/field.h"

struct graph_file;

namespace nbldpc {

namespace detail {
struct graph_data;
}

// One edge: variable node and check node counted from 0, and its nonzero
// label (an element value of GF(q)).
struct edge {
  int variable = 0;
  int check = 0;
  int label = 1;
};

// An immutable graph; copies share the same arrays, so copying is cheap and a
// graph may be read from any number of threads.
class graph {
 public:
  // The graph file at `path`, in the format of the system's graph files
  // (docs/graph-files.md). Throws nbldpc::error with the reader's message
  // when the file cannot be read or does not parse.
  static graph read(const std::string& path);
  // The same from the text of a graph file; `name` names it in messages.
  static graph parse(std::string_view text, std::string_view name = "text");

  // `variables` variable nodes and `checks` check nodes over GF(q) (any size
  // of nbldpc::field), with the edges in this order. Throws nbldpc::error for a field size the
  // library does not support, a node outside the counts or a label that is 0 or outside the field.
  graph(int q, int variables, int checks, std::span<const edge> edges);

  int q() const;
  nbldpc::field field() const;
  int variables() const;  // N
  int checks() const;     // M
  int edge_count() const;
  // The edges, in the graph's order: that of the check rows of a file.
  std::vector<edge> edges() const;

  // The graph file's text: element labels, every node's row, one line each.
  std::string text() const;
  // Writes text() to `path`, whole or not at all (a temporary file beside it
  // takes its place once complete). Throws nbldpc::error when it cannot.
  void write(const std::string& path) const;

  // The rank over GF(q) of the parity-check matrix (entry (c, v) the sum of
  // the labels of the edges between c and v), by sparse elimination.
  int rank() const;
  // 1 - rank() / N: the code's true rate (0 without variable nodes).
  double true_rate() const;

  // The library's own representation, shared with its encoders and decoders.
  const detail::graph_data& data() const { return *data_; }
  const std::shared_ptr<const detail::graph_data>& shared_data() const { return data_; }

 private:
  explicit graph(std::shared_ptr<const detail::graph_data> data);
  static graph FromFile(::graph_file file);
  std::shared_ptr<const detail::graph_data> data_;
};

}  // namespace nbldpc
