// What nbldpc-de writes: the header, the rates as they come, the end of an
// evolution, the probes and distances of a threshold search, the channels
// and the capacity limits, as text or as one JSON object.
#pragma once

#include <string>

#include "channel/channel_kinds.h"
#include "de/density_evolution.h"
#include "de/stability.h"
#include "de/threshold_search.h"
#include "driver/de_options.h"

class code_ensemble;

// Writes the summary header for the settings, with the channel's capacity
// report.
void WriteDeHeader(const de_settings& s, const code_ensemble& ensemble, Channel& channel);

// Writes the initial rate and one line per iteration to the report, or
// nothing when quiet.
class rate_printer : public evolution_observer {
 public:
  explicit rate_printer(bool every_iteration) : every_iteration_(every_iteration) {}
  void InitialRate(double rate) override;
  void Iteration(int iteration, double rate) override;

 private:
  bool every_iteration_;
};

// "converged after 12 iterations" and the like.
std::string EndText(const evolution_result& r);
// The line that ends one evolution: its end text with a capital letter.
std::string EvolutionLine(const evolution_result& r);
// One evolution as a JSON object.
std::string EvolutionJson(const de_settings& s, const evolution_result& r);

// "SNR = 4 dB: converged after 12 iterations" and the like.
std::string ProbeLine(const channel_kind& kind, double parameter, const evolution_result& r);
// The threshold, then the distances of its estimate to the code's limits.
std::string ThresholdText(const channel_kind& kind, const code_ensemble& ensemble,
                          const threshold_result& t);
// A threshold search as a JSON object.
std::string ThresholdJson(const de_settings& s, const threshold_result& t);

// The table of channels, as text or as a JSON object.
std::string ChannelsText();
std::string ChannelsJson();
// The code's limits on every channel, as text or as a JSON object.
std::string LimitsText(const std::string& code_file_name, const code_ensemble& ensemble);
std::string LimitsJson(const std::string& code_file_name, const code_ensemble& ensemble);

// The Bhattacharyya functional and the stability condition of the ensemble
// at the settings' parameter: two lines, or one JSON object.
std::string StabilityText(const code_ensemble& ensemble, const bhattacharyya_estimate& e);
std::string StabilityJson(const de_settings& s, const code_ensemble& ensemble,
                          const bhattacharyya_estimate& e);
