// Short cycles whose alternating label product is 1, and the swaps of labels
// within check rows that make it differ from 1, so that the cycle alone
// carries no codeword.
#pragma once

#include <cstddef>
#include <vector>

#include "code/graph.h"

// Cycles listed for cancellation at most; beyond, the rest are left.
inline constexpr std::size_t MAX_CANCELLED_CYCLES = 50000;

// The cycles of at most `longest` edges, each once, as its edges in order
// from its lowest variable node: e0 from that node to a check node, e1 from
// there to the next variable node, and so on. At most `most` are listed;
// `complete` says whether that was all.
std::vector<std::vector<int>> ShortCycles(const bipartite_graph& graph, int longest,
                                          std::size_t most, bool& complete);

// True when the product over the cycle's check nodes of label(in) /
// label(out) is 1: the labels of the even edges and of the odd edges have
// the same product. Over the current field.
bool LabelProductIsOne(const bipartite_graph& graph, const std::vector<int>& cycle);

struct cancellation {
  std::size_t cycles = 0;  // cycles of at most `longest` edges examined
  std::size_t before = 0;  // of them with a product of 1, before
  std::size_t after = 0;   // and after the swaps
  bool complete = true;    // every such cycle was examined
};

// For each cycle with a product of 1, in turn, tries swapping the label of
// one of its edges with that of another edge of the same check row (which
// keeps the row's labels and so its binary image) and keeps the first swap
// that lowers the number of cycles with a product of 1.
cancellation CancelCycles(bipartite_graph& graph, int longest);
