// Channel inputs of a run and the initial message of a symbol: one likelihood
// vector per variable node, computed from its channel output.
#include "decoder/initial_messages.h"
#include "channel/channel.h"
#include "channel/real_vector.h"
#include "message/message.h"

void InitialMessage(GFq c, Channel& channel, const mapping& map, double y,
                    std::span<double> result) {
  for (int a = 0; a < map.q; ++a) {
    // Entry a belongs to code symbol a; the node sent a's level shifted by its coset.
    const GFq sent = GFq(a) + c;
    result[a] = channel.CalcProbForOutputGivenInput(y, map.levels[sent.val]);
  }
  message::Normalize(result.first(map.q));
}

void GetChannelInputs(const bipartite_graph& graph, const mapping& map, real_vector& inputs) {
  inputs.Resize(graph.N);
  for (int v = 0; v < graph.N; ++v) {
    inputs[v] = map.levels[graph.coset_symbol[v]];
  }
}
