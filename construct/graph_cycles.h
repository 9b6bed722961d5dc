// The short cycles of a Tanner graph: the girth, each variable node's local
// girth, and exact counts of the cycles of a few lengths through every
// variable node.
#pragma once

#include <vector>

#include "code/graph.h"

// The length of the shortest cycle through variable node v, or 0 when no
// cycle passes through it. A double edge is a cycle of length 2.
int LocalGirth(const bipartite_graph& graph, int v);

// The local girth of every variable node.
std::vector<int> LocalGirths(const bipartite_graph& graph);

// The smallest local girth, or 0 for a graph without cycles.
int GirthOf(const std::vector<int>& local_girths);

// The number of cycles of length `length` (even, >= 2) through variable node
// v, in a graph of girth `girth`. Below twice the girth every closed
// non-backtracking walk is a cycle, so the walks from v are counted by
// meeting halves; from twice the girth on the cycles are enumerated as
// paths with distinct nodes.
long long CyclesThrough(const bipartite_graph& graph, int v, int length, int girth);

// The cycles of one length, in all and through each variable node.
struct cycle_count {
  int length = 0;
  long long total = 0;
  long long least_through = 0;
  long long most_through = 0;
  double mean_through = 0.0;
};

// The counts of cycles of lengths girth, girth + 2, ... (`lengths` of them)
// in a graph of girth `girth` > 0.
std::vector<cycle_count> CountCycles(const bipartite_graph& graph, int girth, int lengths);
