// The channel inputs of a run and the initial message of a symbol.
#pragma once

#include <span>

#include "code/graph.h"
#include "code/mapping.h"
#include "gf/gfq.h"

class Channel;
struct real_vector;

// Initial message of a symbol with coset symbol c and channel output y into
// `result` (map.q entries): entry a is the channel likelihood of level
// levels[a + c], normalised.
void InitialMessage(GFq c, Channel& channel, const mapping& map, double y,
                    std::span<double> result);

// Resizes `inputs` to the graph's N and sets input v to the level of variable
// node v's coset symbol.
void GetChannelInputs(const bipartite_graph& graph, const mapping& map, real_vector& inputs);
