// Quasi-cyclic liftings: a base matrix, read from its small text format, in
// which every position becomes circulant permutations of size Z.
#pragma once

#include <string>
#include <vector>

#include "common/random.h"
#include "construct/growing_graph.h"

// A base matrix file, after comment lines (first non-blank character '#')
// and blank lines are dropped: a first line `counts` or `exponents`, then one
// line per base row of whitespace-separated integers, every row of the same
// length. `counts`: each entry is the number (0 or more) of circulants whose
// sum sits at that position, their shifts to be chosen. `exponents`: each
// entry is -1 for no circulant or the shift s (0 <= s < Z) of the one
// circulant there.
struct base_matrix {
  bool exponents = false;
  int rows = 0;
  int columns = 0;
  std::vector<int> entries;  // row by row

  int At(int row, int column) const { return entries[row * columns + column]; }
};

// Reads the text of the base matrix file `name` for circulants of size Z;
// one message "Base matrix NAME: line L: WHAT" and exit status 1 on a fault.
base_matrix ReadBaseMatrix(const std::string& text, const std::string& name, int Z);

// The shifts of one lifting, per base position (row by row), in the order in
// which their circulants were placed.
using shift_table = std::vector<std::vector<int>>;

struct lifting {
  growing_graph graph{0, 0};
  shift_table shifts;
};

// Variable node (j, t) is j Z + t, check node (i, t) is i Z + t; a circulant
// of shift s at (i, j) joins (j, t) to (i, (t + s) mod Z) for every t.
// Exponents are lifted as given. Counts are lifted position by position, row
// by row, each circulant's shift chosen by a randomised greedy search: the
// shifts not yet used at the position in an order drawn from `random`, the
// first whose circulant closes no cycle shorter than `girth_target` taken,
// else the one whose shortest new cycle is longest (the first on a tie).
// Since the lifted graph is invariant under t -> t + 1, the shortest cycle
// through one edge of a circulant is that of all of them.
lifting Lift(const base_matrix& base, int Z, int girth_target, xoshiro256ss_generator& random);
