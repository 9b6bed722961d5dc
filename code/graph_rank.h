// The rank over GF(q) of a sparse matrix, and so of a graph's parity-check
// matrix: the true rate of a specific code is 1 - rank / N.
#pragma once

#include <span>

#include "code/graph.h"

class galois_field;

// One entry of a sparse matrix: entries at the same place add up.
struct matrix_entry {
  int row = 0;
  int column = 0;
  int value = 0;  // a field element value in [0, q)
};

// The rank over the current field (GFq::q) of the rows x columns matrix with
// these entries. Peels the matrix: a row with one unknown left fixes that
// unknown; when none is left, one unknown is set aside as a parameter. The
// rows left over are then eliminated densely over the parameters alone.
// Memory: a few ints per entry plus (fixed unknowns x parameters) bytes; ends
// the process with "Error allocating memory\n" when it cannot be had, and with
// a message when an entry lies outside the matrix or the field.
int SparseRank(int rows, int columns, std::span<const matrix_entry> entries);
// The same over `field`, reading no process-wide state.
int SparseRank(int rows, int columns, std::span<const matrix_entry> entries,
               const galois_field& field);

// The rank of the M x N parity-check matrix of `graph`: entry (c, v) is the
// sum of the labels of the edges between check node c and variable node v.
int GraphRank(const bipartite_graph& graph);
int GraphRank(const bipartite_graph& graph, const galois_field& field);

// 1 - GraphRank / N: the rate of the code that the graph defines (0 for a
// graph without variable nodes).
double TrueRateOf(const bipartite_graph& graph);
double TrueRateOf(const bipartite_graph& graph, const galois_field& field);
