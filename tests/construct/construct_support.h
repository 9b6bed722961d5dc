// Test support for the constructions: small graphs from edge lists, random
// small graphs, and brute-force girth and cycle counts over edge subsets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "code/graph.h"

// The graph of N variable and M check nodes with these (variable, check)
// edges, all labels 1.
bipartite_graph GraphOf(int N, int M, const std::vector<std::pair<int, int>>& edges);

// A random graph of E edges between N and M nodes (double edges possible).
bipartite_graph RandomSmallGraph(int N, int M, int E, std::uint64_t seed);

// Every cycle as the bit set of its edges, by trying every subset of the
// edges: a subset is a cycle when it is connected and every node on it has
// two of its edges. For graphs of at most 22 edges.
std::vector<std::uint32_t> BruteForceCycleSets(const bipartite_graph& graph);

// The number of cycles of each length (index = length, up to E) among
// `cycles` through variable node v, or through any node when v < 0.
std::vector<long long> CyclesByLength(const bipartite_graph& graph,
                                      const std::vector<std::uint32_t>& cycles, int v = -1);

// The shortest length with a cycle in `counts`, or 0.
int BruteForceGirth(const std::vector<long long>& counts);

// The girth as the shortest cycle through each edge: the edge taken out, the
// distance between its ends by breadth-first search, plus one; 0 for none.
int GirthByEdgeRemoval(const bipartite_graph& g);
