// The simulation settings and how the command line sets them.
#pragma once

#include <cstdint>
#include <string>

#include "common/thread_pool.h"  // MAX_THREADS
#include "decoder/decoder_choice.h"

struct settings {
  std::string code_file_name;
  const char* channel_parameter = "";  // the second argument, scanned later
  int max_iterations = 5000;
  int block_length = 50000;
  int runs = 100;
  char channel_letter = 'G';
  std::string log_file_name = "results.txt";
  std::uint32_t seed = 0;
  int threads = 1;                  // 0: as many as the CPUs the process may run on
  bool repeatable_runs = false;     // -d
  int first_run = 1;                // -f, the number of the first run
  bool research_generator = false;  // -g, xoshiro256** instead of the classic generator
  std::string graph_file_name;      // -a: every run decodes this graph; "" draws one
  std::string written_graph_name;   // -w: the first run's graph is written here
  bool print_decisions = false;     // -e: each run's decision errors
  bool parity_stop = false;         // -p: stop when every parity check is satisfied
  bool quiet = false;               // -q: only each run's last iteration is printed
  decoder_choice decoder;           // -m and -l; NM is resolved once q is known
  std::string decoder_argument;     // the -m argument as written, for its refusal
  int decoder_position = 0;         // and its position

  // -k: the constellation file whose points -cQ sends
  std::string constellation_file_name;
};

// The first blank-delimited word of `text`, as "%s" scans it ("" if none).
std::string ScanFirstWord(const char* text);

// Scans a decimal integer as "%d" does: leading blanks, an optional sign and
// digits, stopping at the first other character. Returns false when no digit
// follows, or when the value does not fit 64 bits (`overflow` is then set).
bool ScanInteger(const char* text, long long& value, bool& overflow);

// Reads the options from argv[3] on into `s`. Bad options end the process
// with status 1 after a message on standard output, since the report
// destination is not chosen yet.
void ReadOptions(int argc, char** argv, settings& s);

// True when the log file name is err in any letter case.
bool IsStandardErrorName(const std::string& log_file_name);
