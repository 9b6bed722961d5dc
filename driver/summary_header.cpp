// The summary header of a report.
#include "driver/summary_header.h"

#include <cmath>

#include "channel/channel.h"
#include "code/ensemble.h"
#include "common/report.h"
#include "gf/gfq.h"

// Fills a summary header from an ensemble and prints it to the report between two rules.
// EnsembleHeader takes the field size from the global GFq::q, so the field must be set before the
// call. It leaves option_lines empty for the caller to fill before WriteSummaryHeader prints them.
const char* const RULE_LINE =
    "----------------------------------------------------------------------------\n";

summary_header EnsembleHeader(const code_ensemble& ensemble, int iterations, const char* size_name,
                              long long size, char channel_letter, std::uint32_t seed) {
  summary_header header;
  header.symbol_rate = ensemble.Rate();
  header.field_size = GFq::q;
  header.iterations = iterations;
  header.sum_lambda = SumOfWeights(ensemble.lambda_degree, ensemble.lambda_weight);
  header.sum_rhos = SumOfWeights(ensemble.rho_degree, ensemble.rho_weight);
  header.size_name = size_name;
  header.size = size;
  header.channel_letter = channel_letter;
  header.seed = seed;
  return header;
}

void WriteSummaryHeader(const summary_header& header, Channel& channel) {
  // Each symbol carries log2(q) bits: rate 0.5 with q = 4 gives a bit rate of 1.
  const double bit_rate = header.symbol_rate * std::log(header.field_size) / std::log(2.0);
  report << RULE_LINE;
  report << "Symbol Rate = " << header.symbol_rate << " Bit Rate = " << bit_rate
         << " Iterations = " << header.iterations;
  // The leading newline ends the line before, which was left open.
  report << "\nSum Lambda = " << header.sum_lambda << " Sum Rhos = " << header.sum_rhos << " "
         << header.size_name << " = " << header.size << " Channel = " << header.channel_letter;
  report << "\nSeed = " << header.seed << "\n";
  for (const std::string& line : header.option_lines) {
    report << line;
  }
  // The channel prints its own part, so this call must stay between the option lines and the
  // closing rule.
  channel.PrintCapacity(header.symbol_rate);
  report << "\n" << RULE_LINE;
}
