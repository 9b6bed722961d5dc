// The channel inputs of a run and the initial message of a symbol.
#pragma once

#include <span>

#include "code/graph.h"
#include "code/mapping.h"
#include "gf/gfq.h"

class Channel;
class galois_field;
struct real_vector;

// Initial message of a symbol with coset symbol c and its channel outputs y
// (channel.OutputsPerSymbol() of them) into `result` (map.q entries): the
// channel's likelihoods of the q code symbols, normalised. With one output
// per symbol, entry a is the channel likelihood of level levels[a + c].
void InitialMessage(GFq c, Channel& channel, const mapping& map, std::span<const double> y,
                    std::span<double> result);
// The same for a channel with one output per symbol.
void InitialMessage(GFq c, Channel& channel, const mapping& map, double y,
                    std::span<double> result);

// The channel's likelihoods (or, with `logarithms`, log-likelihoods) of the
// q code symbols of a node with coset symbol c into `result`, the coset added
// in `field`: the channel is asked for those of coset 0, and entry a takes
// that of a + c. The channel itself does no field arithmetic then, so the
// result depends on `field` alone and not on the current field.
void CosetLikelihoods(const galois_field& field, int c, Channel& channel, const mapping& map,
                      std::span<const double> y, std::span<double> result, bool logarithms);
// InitialMessage with the coset added in `field`.
void InitialMessage(const galois_field& field, int c, Channel& channel, const mapping& map,
                    std::span<const double> y, std::span<double> result);

// Resizes `inputs` to the graph's N and sets input v to the level of variable
// node v's coset symbol.
void GetChannelInputs(const bipartite_graph& graph, const mapping& map, real_vector& inputs);
// Resizes `inputs` to N * channel.OutputsPerSymbol() and sets the inputs of
// variable node v, from position v * OutputsPerSymbol() on, to the channel's
// inputs for its coset symbol. Ends the process with "Error allocating
// memory\n" when that many inputs exceed an int.
void GetChannelInputs(const bipartite_graph& graph, const mapping& map, const Channel& channel,
                      real_vector& inputs);
