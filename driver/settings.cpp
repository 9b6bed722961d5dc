// Command-line scanning of the simulation settings.
#include "driver/settings.h"

#include <cctype>
#include <climits>

#include "common/fatal.h"

namespace {

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The option walk runs before the report's destination is chosen, so its
// refusals go to standard output.
[[noreturn]] void RefuseArgument(const char* what, int position, const char* argument) {
  FailOnStandardOutput(what, position, ": ", argument, "\n");
}

// The one text of every value beyond the range of its setting.
[[noreturn]] void RefuseOutOfRange(int position, const char* argument) {
  RefuseArgument("Option value out of range#", position, argument);
}

// "%d" into an int setting: no number keeps the old value; a value outside
// the int range is refused.
void ReadIntOption(const char* value, int& setting, int position, const char* argument) {
  long long scanned = 0;
  bool overflow = false;
  if (!ScanInteger(value, scanned, overflow)) {
    if (overflow) {
      RefuseOutOfRange(position, argument);
    }
    return;
  }
  if (scanned < INT_MIN || scanned > INT_MAX) {
    RefuseOutOfRange(position, argument);
  }
  setting = static_cast<int>(scanned);
}

// The seed is taken modulo 2^32, so -s-5 and -s4294967291 give one seed.
void ReadSeedOption(const char* value, std::uint32_t& seed, int position, const char* argument) {
  long long scanned = 0;
  bool overflow = false;
  if (ScanInteger(value, scanned, overflow)) {
    seed = static_cast<std::uint32_t>(static_cast<unsigned long long>(scanned));
  } else if (overflow) {
    RefuseOutOfRange(position, argument);
  }
}

// The thread count must be a number from 0 to MAX_THREADS; unlike the other
// counts, a value that is no number is refused rather than ignored.
void ReadThreadsOption(const char* value, int& threads, int position, const char* argument) {
  long long scanned = 0;
  bool overflow = false;
  if (!ScanInteger(value, scanned, overflow)) {
    if (overflow) {
      RefuseOutOfRange(position, argument);
    }
    RefuseArgument("Invalid thread count#", position, argument);
  }
  if (scanned > INT_MAX) {
    RefuseOutOfRange(position, argument);
  }
  if (scanned < 0 || scanned > MAX_THREADS) {
    RefuseArgument("Invalid thread count#", position, argument);
  }
  threads = static_cast<int>(scanned);
}

// A flag option takes nothing behind its letter.
void ReadFlagOption(const char* value, bool& setting, int position, const char* argument) {
  if (value[0] != '\0') {
    RefuseArgument("Invalid option#", position, argument);
  }
  setting = true;
}

// The first run number must be given and be at least 1.
void ReadFirstRunOption(const char* value, int& first_run, int position, const char* argument) {
  long long scanned = 0;
  bool overflow = false;
  if (!ScanInteger(value, scanned, overflow) && !overflow) {
    RefuseArgument("Invalid first run number#", position, argument);
  }
  if (overflow || scanned > INT_MAX) {
    RefuseOutOfRange(position, argument);
  }
  if (scanned < 1) {
    RefuseArgument("Invalid first run number#", position, argument);
  }
  first_run = static_cast<int>(scanned);
}

// A file name option must name a file.
void ReadNameOption(const char* value, std::string& name, int position, const char* argument) {
  if (value[0] == '\0') {
    RefuseArgument("Invalid option#", position, argument);
  }
  name = value;
}

// The decoder text is checked here; whether NM fits the field, once q is known.
void ReadDecoderOption(const char* value, settings& s, int position, const char* argument) {
  if (!ParseDecoderChoice(value, s.decoder)) {
    RefuseArgument("Invalid decoder#", position, argument);
  }
  s.decoder_argument = argument;
  s.decoder_position = position;
}

void ReadOption(char* argument, int position, settings& s) {
  const char* value = argument + 2;
  switch (argument[1]) {
    case 'a':
      ReadNameOption(value, s.graph_file_name, position, argument);
      break;
    case 'e':
      ReadFlagOption(value, s.print_decisions, position, argument);
      break;
    case 'p':
      ReadFlagOption(value, s.parity_stop, position, argument);
      break;
    case 'q':
      ReadFlagOption(value, s.quiet, position, argument);
      break;
    case 'm':
      ReadDecoderOption(value, s, position, argument);
      break;
    case 'l':
      ReadFlagOption(value, s.decoder.layered, position, argument);
      break;
    case 'w':
      ReadNameOption(value, s.written_graph_name, position, argument);
      break;
    case 'k':
      ReadNameOption(value, s.constellation_file_name, position, argument);
      break;
    case 'b':
      ReadIntOption(value, s.block_length, position, argument);
      break;
    case 'c':
      s.channel_letter = value[0];
      break;
    case 'd':
      ReadFlagOption(value, s.repeatable_runs, position, argument);
      break;
    case 'f':
      ReadFirstRunOption(value, s.first_run, position, argument);
      break;
    case 'g':
      ReadFlagOption(value, s.research_generator, position, argument);
      break;
    case 'i':
      ReadIntOption(value, s.max_iterations, position, argument);
      break;
    case 'o':
      s.log_file_name = value;
      break;
    case 'r':
      ReadIntOption(value, s.runs, position, argument);
      break;
    case 's':
      ReadSeedOption(value, s.seed, position, argument);
      break;
    case 't':
      ReadThreadsOption(value, s.threads, position, argument);
      break;
    default:
      RefuseArgument("Invalid option#", position, argument);
  }
}

}  // namespace

std::string ScanFirstWord(const char* text) {
  while (*text != '\0' && IsBlank(*text)) {
    ++text;
  }
  const char* end = text;
  while (*end != '\0' && !IsBlank(*end)) {
    ++end;
  }
  return std::string(text, end);
}

bool ScanInteger(const char* text, long long& value, bool& overflow) {
  overflow = false;
  while (*text != '\0' && IsBlank(*text)) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  if (!std::isdigit(static_cast<unsigned char>(*text))) {
    return false;
  }
  unsigned long long magnitude = 0;
  const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    if (magnitude > (limit - digit) / 10) {
      overflow = true;
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  return true;
}

void ReadOptions(int argc, char** argv, settings& s) {
  for (int position = 3; position < argc; ++position) {
    char* argument = argv[position];
    if (argument[0] != '-') {
      RefuseArgument("Invalid command line parameter #", position, argument);
    }
    ReadOption(argument, position, s);
  }
}

bool IsStandardErrorName(const std::string& log_file_name) {
  std::string lower;
  for (char c : log_file_name) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower == "err";
}
