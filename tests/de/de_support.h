// Test support for density evolution: a code from its text, a channel at a
// parameter with the code's levels as it processes them, and one evolution
// or a threshold search on a pool of threads.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "channel/channel.h"
#include "channel/channel_kinds.h"
#include "code/ldpc_code.h"
#include "common/thread_pool.h"
#include "de/density_evolution.h"
#include "de/threshold_search.h"

inline std::unique_ptr<LDPC_Code> CodeFromText(const std::string& text) {
  std::istringstream in(text);
  return std::make_unique<LDPC_Code>(in);
}

struct channel_with_levels {
  std::unique_ptr<Channel> channel;
  mapping levels;
};

inline channel_with_levels ChannelFor(const LDPC_Code& code, char letter, double parameter) {
  channel_with_levels c;
  c.channel = FindChannelKind(letter)->make(parameter, code.ensemble.symbol_mapping.q,
                                            code.ensemble.Rate(), nullptr);
  c.levels = code.ensemble.symbol_mapping;
  c.channel->ProcessMapping(c.levels);
  return c;
}

inline evolution_result EvolveAt(density_evolution& de, const LDPC_Code& code, char letter,
                                 double parameter, int iterations, std::uint32_t seed) {
  channel_with_levels c = ChannelFor(code, letter, parameter);
  de.MakeInitialMessages(*c.channel, c.levels, seed);
  return de.Evolve(iterations, seed, nullptr);
}

// The threshold between a and b as nbldpc-de searches for it.
inline threshold_result ThresholdOf(const std::string& code_text, char letter, double a, double b,
                                    double tolerance, int population, int iterations = 1000) {
  auto code = CodeFromText(code_text);
  thread_pool pool(AvailableCpus());
  density_evolution de(code->ensemble, population, pool);
  bracket_fault fault = bracket_fault::none;
  auto evaluate = [&](double parameter) {
    const evolution_result r = EvolveAt(de, *code, letter, parameter, iterations, 1);
    return threshold_probe{parameter, r.end == evolution_end::converged, r.Iterations()};
  };
  threshold_result t = SearchThreshold(
      a, b, tolerance, letter != 'B', evaluate, [](const threshold_probe&) {}, fault);
  if (fault != bracket_fault::none) {
    t.estimate = -1.0;  // no threshold between a and b
  }
  return t;
}
