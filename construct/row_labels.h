// The labels of one check row chosen for the binary image of the row's local
// code {x : sum of label_i x_i = 0}: the largest minimum Hamming distance,
// then the fewest words of that weight.
#pragma once

#include <vector>

#include "common/random.h"

// The minimum distance of the row's binary image (field symbols as their m
// bits in the polynomial basis) and its number of words of that weight.
struct row_quality {
  int distance = 0;
  long long words = 0;

  // True when `this` is the better row: a larger distance, or the same one
  // with fewer minimum-weight words.
  bool Beats(const row_quality& other) const {
    return distance > other.distance || (distance == other.distance && words < other.words);
  }
};

// The quality of a row with these nonzero labels over the current field,
// GF(2^m) with m >= 1. Counted through the additive characters of the field:
// the weight enumerator is (1/q) times the sum over u of the product over the
// positions i of sum over x of (-1)^(u . label_i x) z^weight(x), kept up to
// the degree m + 1, a weight that every row of two or more positions reaches
// (x_i = 1, x_j = label_i / label_j). A row of fewer than two positions has
// no nonzero word: distance 0, 0 words.
row_quality RowQuality(const std::vector<int>& labels);

// Label sets, up to a common factor and an order, examined exhaustively up to
// this many; larger rows are searched.
inline constexpr long long EXHAUSTIVE_ROW_SETS = 20000;
// Restarts of the search for larger rows.
inline constexpr int ROW_SEARCH_RESTARTS = 8;

struct row_choice {
  std::vector<int> labels;  // the first is 1; nondecreasing when exhaustive
  row_quality quality;
  bool exhaustive = false;
};

// The best labels of a row of `degree` positions over the current field.
// Multiplying every label by one nonzero element, or reordering them, gives
// the same code up to a permutation of its bits, so the first label is 1 and
// the rest are taken as a nondecreasing list: with at most EXHAUSTIVE_ROW_SETS
// such lists all are tried (the first best in increasing order kept);
// otherwise a coordinate search from ROW_SEARCH_RESTARTS random starts
// (drawn from `random`) sets one label at a time to its best value, position
// by position, until a whole pass improves nothing, and keeps the best end.
row_choice BestRowLabels(int degree, xoshiro256ss_generator& random);
