// Channel inputs of a run and the initial message of a symbol: one likelihood
// vector per variable node, computed from its channel outputs.
#include "decoder/initial_messages.h"

#include <limits>

#include "channel/channel.h"
#include "channel/real_vector.h"
#include "common/fatal.h"
#include "gf/galois_field.h"
#include "message/message.h"

void InitialMessage(GFq c, Channel& channel, const mapping& map, std::span<const double> y,
                    std::span<double> result) {
  channel.SymbolLikelihoods(c, map, y, result);
  // The sum runs over the first q entries alone, so `result` may be longer than q but not shorter.
  message::Normalize(result.first(map.q));
}

void InitialMessage(GFq c, Channel& channel, const mapping& map, double y,
                    std::span<double> result) {
  // The span points at the by-value parameter `y`, which lives until this call returns.
  InitialMessage(c, channel, map, std::span<const double>(&y, 1), result);
}

void CosetLikelihoods(const galois_field& field, int c, Channel& channel, const mapping& map,
                      std::span<const double> y, std::span<double> result, bool logarithms) {
  const auto ask = [&](std::span<double> out) {
    if (logarithms) {
      channel.SymbolLogLikelihoods(GFq(0), map, y, out);
    } else {
      channel.SymbolLikelihoods(GFq(0), map, y, out);
    }
  };
  if (c == 0) {
    ask(result);
    return;
  }
  // Every entry is the channel's value for the symbol sent alone, so the
  // shifted entries are those the channel would give for coset c.
  double unshifted[MAX_Q];
  ask(std::span<double>(unshifted, static_cast<std::size_t>(map.q)));
  for (int a = 0; a < map.q; ++a) {
    result[a] = unshifted[field.Add(a, c)];
  }
}

void InitialMessage(const galois_field& field, int c, Channel& channel, const mapping& map,
                    std::span<const double> y, std::span<double> result) {
  CosetLikelihoods(field, c, channel, map, y, result, false);
  message::Normalize(result.first(map.q));
}

void GetChannelInputs(const bipartite_graph& graph, const mapping& map, real_vector& inputs) {
  inputs.Resize(graph.N);
  for (int v = 0; v < graph.N; ++v) {
    inputs[v] = map.levels[graph.coset_symbol[v]];
  }
}

void GetChannelInputs(const bipartite_graph& graph, const mapping& map, const Channel& channel,
                      real_vector& inputs) {
  const int per_symbol = channel.OutputsPerSymbol();
  // The product is formed in 64 bits because the int product passed to Resize would overflow: N =
  // 1500000000 with 2 outputs per symbol gives 3000000000, above 2147483647.
  if (static_cast<long long>(graph.N) * per_symbol > std::numeric_limits<int>::max()) {
    Fail("Error allocating memory\n");
  }
  inputs.Resize(graph.N * per_symbol);
  for (int v = 0; v < graph.N; ++v) {
    // Each node gets its own slice of `inputs`: with 3 outputs per symbol, node 2 fills elements 6
    // to 8.
    channel.SymbolInputs(
        graph.coset_symbol[v], map,
        std::span<double>(inputs.elements + static_cast<std::size_t>(v) * per_symbol,
                          static_cast<std::size_t>(per_symbol)));
  }
}
