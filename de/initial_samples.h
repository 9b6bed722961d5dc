// The initial messages of density evolution, drawn sample by sample from the
// streams of their blocks: the population's starting messages and every
// estimate over the channel's messages see the same numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "channel/channel.h"
#include "code/mapping.h"
#include "common/fatal.h"
#include "de/block_streams.h"
#include "decoder/initial_messages.h"
#include "gf/gfq.h"

// Ends the process for a channel whose outputs per symbol the samples
// cannot hold.
inline void CheckOutputsPerSymbol(const Channel& channel) {
  if (channel.OutputsPerSymbol() < 1 || channel.OutputsPerSymbol() > MAX_OUTPUTS_PER_SYMBOL) {
    Fail("Density evolution: a channel with ", channel.OutputsPerSymbol(),
         " outputs per symbol is not supported\n");
  }
}

// The channel outputs of the samples [block * BLOCK_SAMPLES, ...) below
// `population`: for each, a symbol c uniform over the field as the coset
// symbol of a transmitted 0 and the channel's outputs for it, drawn from the
// block's stream; sample(i, c, y) receives them.
template <class Sample>
void DrawInitialOutputs(Channel& channel, const mapping& map, int q, int population,
                        std::uint32_t seed, int block, Sample sample) {
  const std::size_t outputs = static_cast<std::size_t>(channel.OutputsPerSymbol());
  xoshiro256ss_generator stream = BlockStream(seed, 0, evolution_phase::initial, block);
  stream_source source(stream);
  double output_storage[MAX_OUTPUTS_PER_SYMBOL];
  double input_storage[MAX_OUTPUTS_PER_SYMBOL];
  const std::span<double> y(output_storage, outputs);
  const std::span<double> x(input_storage, outputs);
  const int low = block * BLOCK_SAMPLES;
  const int high = std::min(population, low + BLOCK_SAMPLES);
  for (int i = low; i < high; ++i) {
    const int c = stream.UniformInt(q);
    channel.SymbolInputs(c, map, x);
    for (std::size_t k = 0; k < outputs; ++k) {
      y[k] = channel.SimulateOutput(x[k], source);
    }
    sample(i, c, std::span<const double>(y));
  }
}

// The initial messages of those samples: the normalised likelihoods of the q
// code symbols, entry 0 the transmitted one. visit(i, m) receives sample i's
// message, written at message(i) (q doubles).
template <class Message, class Visit>
void DrawInitialBlock(Channel& channel, const mapping& map, int q, int population,
                      std::uint32_t seed, int block, Message message, Visit visit) {
  DrawInitialOutputs(channel, map, q, population, seed, block,
                     [&](int i, int c, std::span<const double> y) {
                       double* m = message(i);
                       InitialMessage(GFq(c), channel, map, y, {m, static_cast<std::size_t>(q)});
                       visit(i, m);
                     });
}
