// nbldpc-de: the code and the channel, the summary header, and one evolution,
// a threshold search, the capacity limits or the table of channels.
#include "driver/density_evolution_program.h"

#include <unistd.h>
#include <algorithm>

#include <cstdio>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "channel/channel.h"
#include "channel/constellation.h"
#include "code/ldpc_code.h"
#include "common/available_memory.h"
#include "common/fatal.h"
#include "common/report.h"
#include "common/thread_pool.h"
#include "de/density_evolution.h"
#include "de/stability.h"
#include "de/threshold_search.h"
#include "driver/de_options.h"
#include "driver/de_output.h"
#include "driver/program_inputs.h"
#include "gf/gfq.h"

namespace {

// The channel at a parameter and the code's levels as it processes them.
struct channel_at {
  // Owned here, so the channel ends with the evolution or probe that asked for it.
  std::unique_ptr<Channel> channel;
  mapping levels;
};

// `as_written` names the parameter in a message about it; null for a probe,
// whose parameter is a number of the search's own.
channel_at ChannelAt(const de_settings& s, const LDPC_Code& code, double parameter,
                     const char* as_written) {
  channel_at c;
  c.channel =
      s.channel->make(parameter, code.ensemble.symbol_mapping.q, code.ensemble.Rate(), as_written);
  // The levels must be filled in before ProcessMapping works on them. Later calls take the channel
  // and its levels together, so both have to come from the same ChannelAt.
  c.levels = code.ensemble.symbol_mapping;
  c.channel->ProcessMapping(c.levels);
  return c;
}

// The populations and every worker's buffers must fit in the machine's
// memory; beyond it the system would end the process while the arrays are
// first written, with no message.
void CheckMemory(const de_settings& s, const LDPC_Code& code, int workers) {
  const double needed = EvolutionBytes(code.ensemble, GFq::q, s.population, workers);
  // The smaller of the machine's physical memory and what is reported as available counts. The
  // page count and page size are multiplied as doubles, which keeps the product from overflowing
  // an integer.
  const double available = std::min(
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE)),
      AvailableMemoryBytes());
  // An available amount of zero or less gives nothing to compare with, so the run goes on
  // unchecked.
  if (available > 0 && needed > available) {
    std::ostringstream message;
    // Dividing by 1 << 20 turns bytes into MiB: 1610612736 bytes read as 1536.
    message << "nbldpc-de: a population of " << s.population << " messages over GF(" << GFq::q
            << ") on " << workers << " threads needs " << needed / (1 << 20)
            << " MiB, more than the memory of this machine\n";
    Fail(message.str());
  }
}

std::unique_ptr<density_evolution> MakeEvolution(const de_settings& s, const LDPC_Code& code,
                                                 thread_pool& pool) {
  // The check in CheckMemory rests on an estimate, so an allocation can still fail; it then ends
  // in a message instead of an uncaught exception.
  try {
    return std::make_unique<density_evolution>(code.ensemble, s.population, pool, false, s.decoder);
  } catch (const std::bad_alloc&) {
    Fail("Error allocating memory\n");
  }
}

bool WritesText(const de_settings& s) {
  // Governs the header, the rates and the probe lines. The final result is written even when
  // quiet, and with JSON nothing else may surround the object.
  return !s.json && !s.quiet;
}

int EvolveOnce(const de_settings& s, LDPC_Code& code, thread_pool& pool) {
  channel_at c = ChannelAt(s, code, s.parameter, s.parameter_text.c_str());
  if (WritesText(s)) {
    WriteDeHeader(s, code.ensemble, *c.channel);
  }
  auto de = MakeEvolution(s, code, pool);
  // The messages have to be drawn from the channel before Evolve can iterate on them.
  de->MakeInitialMessages(*c.channel, c.levels, s.seed);
  rate_printer printer(WritesText(s));
  const evolution_result r = de->Evolve(s.iterations, s.seed, &printer);
  report << (s.json ? EvolutionJson(s, r) : EvolutionLine(r));
  return 0;
}

[[noreturn]] void FailBracket(const de_settings& s, bracket_fault fault) {
  // Used for the last case, a bracket the wrong way round. Where lower is better the low end
  // should converge, so the fault is that only the high end does.
  const bool lower_better = !s.channel->higher_is_better;
  const char* why = fault == bracket_fault::both_converge       ? "both ends converge"
                    : fault == bracket_fault::neither_converges ? "neither end converges"
                    : lower_better ? "the high end converges and the low end does not"
                                   : "the low end converges and the high end does not";
  Fail(std::string("nbldpc-de: ") + s.low_text + " and " + s.high_text +
       " do not bracket the threshold: " + why + "\n");
}

int SearchForThreshold(const de_settings& s, LDPC_Code& code, thread_pool& pool) {
  {
    // The header describes the channel at the low end. The block ends this channel before the
    // evolution's large arrays are made.
    channel_at first = ChannelAt(s, code, s.low, s.low_text.c_str());
    ChannelAt(s, code, s.high, s.high_text.c_str());  // both ends checked before any work
    if (WritesText(s)) {
      WriteDeHeader(s, code.ensemble, *first.channel);
    }
  }
  // One evolution serves the whole search: each probe fills it with fresh initial messages. The
  // seed is the same each time, so probes differ only in their parameter.
  auto de = MakeEvolution(s, code, pool);
  auto evaluate = [&](double parameter) {
    channel_at c = ChannelAt(s, code, parameter, nullptr);
    de->MakeInitialMessages(*c.channel, c.levels, s.seed);
    const evolution_result r = de->Evolve(s.iterations, s.seed, nullptr);
    if (WritesText(s)) {
      report << ProbeLine(*s.channel, parameter, r);
    }
    // A fixed point and the iteration limit both count as not converged.
    return threshold_probe{parameter, r.end == evolution_end::converged, r.Iterations()};
  };
  // Nothing to do here, since evaluate has already reported its probe.
  auto reported = [](const threshold_probe&) {};
  bracket_fault fault = bracket_fault::none;
  const threshold_result t = SearchThreshold(
      s.low, s.high, s.tolerance, s.channel->higher_is_better, evaluate, reported, fault);
  // Checked before the result is used, as without a bracket there is no threshold to print.
  if (fault != bracket_fault::none) {
    FailBracket(s, fault);
  }
  report << (s.json ? ThresholdJson(s, t) : ThresholdText(*s.channel, code.ensemble, t));
  return 0;
}

int EstimateStability(const de_settings& s, LDPC_Code& code, thread_pool& pool) {
  channel_at c = ChannelAt(s, code, s.parameter, s.parameter_text.c_str());
  if (WritesText(s)) {
    WriteDeHeader(s, code.ensemble, *c.channel);
  }
  const bhattacharyya_estimate e =
      EstimateBhattacharyya(*c.channel, c.levels, GFq::q, s.population, s.seed, pool);
  report << (s.json ? StabilityJson(s, code.ensemble, e) : StabilityText(code.ensemble, e));
  return 0;
}

int Finish(int status) {
  report_buffer.FlushConsole();
  return status;
}

}  // namespace

int RunNbldpcDe(int argc, char** argv) {
  // Set before the arguments are read, so that it holds for whatever is reported from then on.
  report_buffer.to_stdout = 1;
  de_settings s = ReadDeSettings(argc, argv);
  if (s.command == de_command::channels) {
    report << (s.json ? ChannelsJson() : ChannelsText());
    return Finish(0);
  }
  std::istringstream code_file(ReadCodeFile(s.code_file_name));
  LDPC_Code code(code_file);
  // Has to come before the limits and before any channel is made, as both may depend on the
  // points.
  if (!s.constellation_file_name.empty()) {
    SetCurrentConstellation(ReadConstellationFile(s.constellation_file_name));
  }
  if (s.command == de_command::limits) {
    report << (s.json ? LimitsJson(s.code_file_name, code.ensemble)
                      : LimitsText(s.code_file_name, code.ensemble));
    return Finish(0);
  }
  ResolveDeDecoder(s, GFq::q);
  // Must be settled before the worker count, the memory check and the output, which all use the
  // population.
  if (s.population == 0) {
    s.population = DefaultPopulation(GFq::q);
  }
  // A threshold search is exempt because it takes its two ends instead.
  if ((s.command == de_command::evolve || s.command == de_command::stability) &&
      s.parameter_text.empty()) {
    FailDeOption("no channel parameter");
  }
  ScanParameters(s);
  if (s.command == de_command::stability) {
    thread_pool pool(EvolutionWorkers(s.population, ThreadsFor(s.threads)));
    return Finish(EstimateStability(s, code, pool));
  }
  // The worker count comes first because the memory needed includes each worker's buffers; threads
  // start only once the check has passed.
  const int workers = EvolutionWorkers(s.population, ThreadsFor(s.threads));
  CheckMemory(s, code, workers);
  thread_pool pool(workers);
  return Finish(s.command == de_command::threshold ? SearchForThreshold(s, code, pool)
                                                   : EvolveOnce(s, code, pool));
}
