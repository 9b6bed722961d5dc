// Graph files: a specific code's bipartite graph as text, read into and
// written from a bipartite_graph. The format, in whitespace-separated integer
// tokens:
//   N M q [power] [polynomial P]
//   the N variable-node degrees, then the M check-node degrees
//   either the M check rows, or the N variable rows followed by the M check rows
// A variable row lists its degree's pairs `check label`, a check row its
// degree's pairs `variable label`; indices count from 1. A label is a nonzero
// element of GF(q) by its value in the polynomial basis of the field tables or,
// with `power`, by its exponent e (0 <= e <= q - 2) of the primitive element 2.
// `polynomial P` names another primitive polynomial of degree m (q = 2^m) for
// the field, as the integer whose bit k is the coefficient of x^k.
// The two layouts are told apart by the number of pairs (E or 2E).
#pragma once

#include <string>
#include <string_view>

#include "code/graph.h"

// Largest graph file read, in bytes.
inline constexpr long long MAX_GRAPH_FILE_BYTES = 256LL << 20;

// What a reader gives: a graph and its field size, or the refusal.
struct graph_file {
  bool ok = false;
  // When !ok, one message line ready for Fail, ending in "\n":
  // "Graph file NAME: WHAT" for a refused text, "Cannot open the graph file
  // NAME: REASON" for a file that cannot be opened or read.
  std::string error;
  // When ok: N, M, E, both node ranges and the three edge arrays are filled;
  // edge j is the j-th pair of the check rows (check 1's row first), each
  // check node lists its edges in its row's order and each variable node in
  // its row's order when variable rows are given, else in increasing edge
  // number. coset_symbol holds N zeros for the caller to draw; max_edges holds
  // the file's degrees, variable nodes first. Nodes of degree 0 and repeated
  // pairs (double edges) are kept as given.
  bipartite_graph graph;
  int q = 0;           // 2^m, m = 1 .. 12
  int polynomial = 0;  // the polynomial the file names, or 0 for the field's default
};

// Reads the graph file `text`; NAME in the messages is `name`. Leaves the
// field state (GFq) alone.
graph_file ReadGraphFile(std::string_view text, std::string_view name);

// Reads the graph file at `path` (also its name in the messages), at most
// MAX_GRAPH_FILE_BYTES + 1 bytes of it, so that a device or a pipe cannot make
// it read without end; a named pipe without a writer is refused.
graph_file LoadGraphFile(const std::string& path);

// The graph as a graph file with element labels: a line `N M q` (`N M q
// polynomial P` when `polynomial` is not 0), a line of
// the realised variable degrees, a line of the check degrees, one line per
// variable node with its pairs in the node's edge order, one line per check
// node likewise; tokens separated by one blank, lines ended by "\n" (a node of
// degree 0 gives an empty line). Requires a graph whose ranges and edge
// arrays agree, as built by Generate or read by ReadGraphFile. Reading the
// text back gives the same nodes, per-node edge orders and labels, and
// writing that graph gives the same text.
std::string WriteGraphFile(const bipartite_graph& graph, int q, int polynomial = 0);
