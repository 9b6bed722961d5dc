// nbldpc-de's command line: its settings, the usage text and the walk over
// the arguments that fills them.
#pragma once

#include <cstdint>
#include <string>

#include "channel/channel_kinds.h"
#include "decoder/decoder_choice.h"

// What nbldpc-de is asked to do.
enum class de_command {
  evolve,     // one evolution at the channel parameter
  threshold,  // a threshold search between two parameters
  limits,     // the code's capacity limits on every channel
  channels,   // the table of channels; needs no code file
  stability   // the stability condition at the channel parameter
};

struct de_settings {
  de_command command = de_command::evolve;
  std::string code_file_name;
  std::string parameter_text;       // evolve: the channel parameter as given
  double parameter = 0.0;           // evolve: the channel parameter, once scanned
  std::string low_text, high_text;  // threshold: the ends as given
  double low = 0.0, high = 0.0;     // threshold: the ends
  const channel_kind* channel = nullptr;
  int population = 0;  // 0: the field's default
  int iterations = 0;
  std::uint32_t seed = 1;
  int threads = 0;         // 0: every CPU of the affinity mask, at most MAX_THREADS
  double tolerance = 0.0;  // 0: the channel's default
  bool json = false;
  bool quiet = false;
  decoder_choice decoder;               // --decoder; NM is resolved once q is known
  std::string decoder_text;             // --decoder as given
  std::string constellation_file_name;  // --constellation: the points of --channel Q
};

// The usage text, with its line ends.
extern const char* const DE_USAGE;

// The settings from the command line; --help writes the usage text and ends
// with status 0, no operand at all writes it and ends with status 1, and any
// other fault ends the process with one message. The channel parameter is
// only kept as text: it is scanned after the code file has been read.
de_settings ReadDeSettings(int argc, char** argv);

// Scans the channel parameter (or the ends of the threshold search) of the
// settings, ending the process for one that is no finite number.
void ScanParameters(de_settings& s);

// Gives the decoder's NM its default for the current field, ending the
// process when NM exceeds q.
void ResolveDeDecoder(de_settings& s, int q);

// nbldpc-de's own fault: "nbldpc-de: <message>" and status 1.
[[noreturn]] void FailDeOption(const std::string& message);
