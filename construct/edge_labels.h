// The edge labels of a constructed graph: uniform nonzero draws, or labels
// chosen for the binary images of the check rows and then for cycle
// cancellation.
#pragma once

#include <string>
#include <vector>

#include "code/graph.h"
#include "common/random.h"

enum class label_rule { random, binary_image };

// Uniform nonzero labels over GF(q), one draw per edge in edge order.
void DrawRandomLabels(bipartite_graph& graph, int q, xoshiro256ss_generator& random);

// Labels the edges by `rule` and appends the lines that say what was done.
// The field state must be GF(q).
void LabelEdges(label_rule rule, bipartite_graph& graph, int q, xoshiro256ss_generator& random,
                std::vector<std::string>& lines);
