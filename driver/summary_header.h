// The summary header that opens every report: the code's rates, the settings,
// the lines of the options in force and the channel's capacity report, between
// two rule lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Channel;
class code_ensemble;

struct summary_header {
  double symbol_rate = 0.0;  // the design rate, symbols per channel use
  int field_size = 2;        // q: the bit rate is symbol_rate * ln(q) / ln(2)
  int iterations = 0;
  double sum_lambda = 0.0;
  double sum_rhos = 0.0;
  // "Block length" for a simulation, "Population" for density evolution.
  std::string size_name = "Block length";
  long long size = 0;
  char channel_letter = 'G';
  std::uint32_t seed = 0;
  // Lines written after the Seed line and before the capacity report, each
  // with its line end.
  std::vector<std::string> option_lines;
};

// The header of an ensemble over the current field: its design rate and
// weight sums, with the settings every program shows; `size_name` and `size`
// say how large the simulated code or population is.
summary_header EnsembleHeader(const code_ensemble& ensemble, int iterations, const char* size_name,
                              long long size, char channel_letter, std::uint32_t seed);

// The rule line of 76 '-' characters, with its line end.
extern const char* const RULE_LINE;

// Writes the header to `report`; the capacity report is the channel's own,
// for the header's symbol rate.
void WriteSummaryHeader(const summary_header& header, Channel& channel);
