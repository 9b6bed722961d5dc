// The summary header of a report.
#include "driver/summary_header.h"

#include <cmath>

#include "channel/channel.h"
#include "common/report.h"

// Prints a report's opening block in a fixed order, leaving the capacity part to the channel. The
// rule line is const, yet other files can link to it because the header declares it extern.
const char* const RULE_LINE =
    "----------------------------------------------------------------------------\n";

void WriteSummaryHeader(const summary_header& header, Channel& channel) {
  // Each symbol carries log2(q) bits, so rate 0.5 with q = 4 gives bit rate 1.
  const double bit_rate = header.symbol_rate * std::log(header.field_size) / std::log(2.0);
  report << RULE_LINE;
  report << "Symbol Rate = " << header.symbol_rate << " Bit Rate = " << bit_rate
         << " Iterations = " << header.iterations;
  report << "\nSum Lambda = " << header.sum_lambda << " Sum Rhos = " << header.sum_rhos << " "
         << header.size_name << " = " << header.size << " Channel = " << header.channel_letter;
  report << "\nSeed = " << header.seed << "\n";
  for (const std::string& line : header.option_lines) {
    report << line;
  }
  channel.PrintCapacity(header.symbol_rate);
  report << "\n" << RULE_LINE;
}
