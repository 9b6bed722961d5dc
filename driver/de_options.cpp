// nbldpc-de's options: long options with their value behind them or after
// '=', unambiguous abbreviations, and negative numbers taken as operands.
#include "driver/de_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/fatal.h"
#include "common/thread_pool.h"

// Turns the arguments into a de_settings in stages. WalkArguments sorts them into operands and
// options, applying each option through ResolveOption and ReadOption; TakeOperands then assigns
// the operands according to the command those options chose. ReadDeSettings adds the defaults and
// checks that depend on several options. ResolveDeDecoder and ScanParameters are separate steps
// for the caller, the first needing the field size q. Errors go through FailDeOption.
const char* const DE_USAGE =
    "usage: nbldpc-de CODE PARAM [options]\n"
    "       nbldpc-de CODE --threshold A:B [options]\n"
    "       nbldpc-de CODE --limits [--json]\n"
    "       nbldpc-de --channels [--json]\n"
    "Options:\n"
    "   --channel G|B|I|Q|E|H\n"
    "                      Gaussian (SNR in dB), binary symmetric (crossover), binary\n"
    "                      image (Eb/N0 in dB), constellation (Eb/N0 in dB), erasure\n"
    "                      (erasure probability) or hard binary image (crossover),\n"
    "                      default: G\n"
    "   --constellation F  the constellation file that --channel Q sends\n"
    "   --threshold A:B    bisect for the threshold between A and B\n"
    "   --population P     messages in the population, default: 1000000 for GF(2),\n"
    "                      100000 up to GF(512), 87000 for GF(1024), 43000 for\n"
    "                      GF(2048), 21000 for GF(4096)\n"
    "   --iterations I     iteration limit, default: 1000\n"
    "   --seed S           seed of the random streams, default: 1\n"
    "   --threads T        threads, 0 or none: the CPUs this process may use, at most 1024\n"
    "   --tolerance X      bracket width that ends a search, default: 0.01 dB or 1e-4\n"
    "   --decoder D        bp, ems:NM:OFFSET or minmax:NM, default: bp\n"
    "   --json             the result as one JSON object on standard output\n"
    "   --quiet            only the result lines\n"
    "   --limits           the code's capacity limits on every channel\n"
    "   --channels         the channels this program knows\n"
    "   --stability        CODE PARAM --stability: the stability condition at PARAM\n";

namespace {

// DE_USAGE quotes this number in its text, so the two have to change together.
constexpr int DEFAULT_ITERATIONS = 1000;
// Beyond these the arrays or the run would not fit in any machine's memory
// or time; the limits only keep the numbers meaningful.
constexpr long long MAX_POPULATION = 1LL << 28;
constexpr long long MAX_ITERATIONS = 10000000;

// Links a row of OPTIONS to its case in ReadOption. A new option needs all three: code, row and
// case.
enum class option_code {
  channel,
  threshold,
  population,
  iterations,
  seed,
  threads,
  tolerance,
  decoder,
  layered,
  json,
  quiet,
  help,
  limits,
  channels,
  constellation,
  stability
};

// One long option, its name stored without the dashes. When takes_value is false, WalkArguments
// refuses a value given after '='.
struct option_spec {
  const char* name;
  bool takes_value;
  option_code code;
};

// The order affects only how candidates are listed in the message about an ambiguous name. The row
// for layered exists so that the option gets its own explanation instead of being called unknown.
constexpr option_spec OPTIONS[] = {
    {"channel", true, option_code::channel},
    {"threshold", true, option_code::threshold},
    {"population", true, option_code::population},
    {"iterations", true, option_code::iterations},
    {"seed", true, option_code::seed},
    {"threads", true, option_code::threads},
    {"tolerance", true, option_code::tolerance},
    {"decoder", true, option_code::decoder},
    {"layered", false, option_code::layered},
    {"json", false, option_code::json},
    {"quiet", false, option_code::quiet},
    {"help", false, option_code::help},
    {"limits", false, option_code::limits},
    {"channels", false, option_code::channels},
    {"constellation", true, option_code::constellation},
    {"stability", false, option_code::stability},
};

// The empty name is excluded because it is a prefix of every entry; a word such as "--=5" is
// therefore unknown, not ambiguous.
bool Abbreviates(std::string_view name, const option_spec& entry) {
  return !name.empty() && std::string_view(entry.name).substr(0, name.size()) == name;
}

// The option that `name` names exactly or abbreviates alone; the message
// names the word as given when there is none or more than one.
const option_spec& ResolveOption(std::string_view name, const std::string& word) {
  std::vector<const option_spec*> matches;
  for (const option_spec& entry : OPTIONS) {
    // An exact name wins at once, whatever was collected before. Otherwise "channel" could never
    // be chosen, being also a prefix of "channels".
    if (name == entry.name) {
      return entry;
    }
    if (Abbreviates(name, entry)) {
      matches.push_back(&entry);
    }
  }
  // "--iter" has one match and is accepted; "--thr" fits both threshold and threads and is refused
  // with both names.
  if (matches.size() == 1) {
    return *matches[0];
  }
  if (matches.empty()) {
    FailDeOption("unknown option \"" + word + "\"");
  }
  std::string candidates;
  for (const option_spec* entry : matches) {
    candidates += (candidates.empty() ? "--" : " or --") + std::string(entry->name);
  }
  FailDeOption("ambiguous option \"" + word + "\": " + candidates);
}

// A whole decimal integer in [least, most].
long long ScanInteger(const char* option, const std::string& text, long long least,
                      long long most) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The end pointer rejects empty text and trailing characters, as in "10k". Callers cast the
  // result to narrower types, so the limits they pass must fit those types.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < least || value > most) {
    FailDeOption(std::string("--") + option + " needs a whole number from " +
                 std::to_string(least) + " to " + std::to_string(most) + ", not \"" + text + "\"");
  }
  return value;
}

// A whole finite number.
double ScanReal(const char* what, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // An overflowing number becomes infinite and is refused here together with "inf" and "nan", so
  // errno isn't consulted.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
    FailDeOption(std::string(what) + " needs a finite number, not \"" + text + "\"");
  }
  return value;
}

// Splits at the first colon: "-1:0.5" gives -1 and 0.5. With "1:2:3" the upper part is "2:3",
// which ScanReal refuses. The texts are kept beside the numbers.
void ReadRange(const std::string& range, de_settings& s) {
  const std::size_t colon = range.find(':');
  if (colon == std::string::npos) {
    FailDeOption("--threshold needs A:B, not \"" + range + "\"");
  }
  s.low_text = range.substr(0, colon);
  s.high_text = range.substr(colon + 1);
  s.low = ScanReal("--threshold", s.low_text);
  s.high = ScanReal("--threshold", s.high_text);
  // Equal ends are refused too, as they leave no bracket to bisect.
  if (!(s.low < s.high)) {
    FailDeOption("--threshold needs A below B, not \"" + range + "\"");
  }
  s.command = de_command::threshold;
}

// "G, B or I": the letters of the table.
std::string LetterList() {
  const auto kinds = ChannelKinds();
  std::string list;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // The test for the first letter comes before the one for the last, so a table with a single
    // entry gets no leading " or ".
    list += i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ";
    list += kinds[i].letter;
  }
  return list;
}

// The length is tested first so that "GB" isn't taken for G. A null kind is never stored, which
// lets ReadDeSettings dereference the channel.
void ReadChannelLetter(const std::string& letter, de_settings& s) {
  const channel_kind* kind = letter.size() == 1 ? FindChannelKind(letter[0]) : nullptr;
  if (kind == nullptr) {
    FailDeOption("--channel needs " + LetterList() + ", not \"" + letter + "\"");
  }
  s.channel = kind;
}

// The evolve command counts as none chosen yet, so any other may replace it. Repeating the same
// command is allowed; a second, different one is refused, with wording that depends on whether
// stability is involved.
void SetCommand(de_settings& s, de_command command) {
  if (s.command != de_command::evolve && s.command != command) {
    FailDeOption(s.command == de_command::stability || command == de_command::stability
                     ? "--stability takes a code file and PARAM, not --threshold, --limits or "
                       "--channels"
                     : "give only one of --threshold, --limits and --channels");
  }
  s.command = command;
}

// Applies one option as soon as it is met. Whatever depends on other options, such as the default
// tolerance, is left to ReadDeSettings. For options without a value the string is empty.
void ReadOption(option_code code, const std::string& value, de_settings& s) {
  switch (code) {
    case option_code::channel:
      ReadChannelLetter(value, s);
      break;
    case option_code::threshold:
      SetCommand(s, de_command::threshold);
      ReadRange(value, s);
      break;
    case option_code::population:
      s.population = static_cast<int>(ScanInteger("population", value, 1, MAX_POPULATION));
      break;
    case option_code::iterations:
      s.iterations = static_cast<int>(ScanInteger("iterations", value, 0, MAX_ITERATIONS));
      break;
    case option_code::seed:
      // The upper limit is 2^32 - 1, so every accepted seed fits the 32-bit field.
      s.seed = static_cast<std::uint32_t>(ScanInteger("seed", value, 0, 4294967295LL));
      break;
    case option_code::threads:
      s.threads = static_cast<int>(ScanInteger("threads", value, 0, MAX_THREADS));
      break;
    case option_code::tolerance:
      s.tolerance = ScanReal("--tolerance", value);
      // Zero has to be refused because ReadDeSettings takes a tolerance of 0 to mean that none was
      // given.
      if (!(s.tolerance > 0.0)) {
        FailDeOption("--tolerance needs a number above 0, not \"" + value + "\"");
      }
      break;
    case option_code::decoder:
      if (!ParseDecoderChoice(value.c_str(), s.decoder)) {
        FailDeOption("--decoder needs bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM, not \"" + value +
                     "\"");
      }
      // Kept as typed for the message of ResolveDeDecoder, which can compare NM with q only later.
      s.decoder_text = value;
      break;
    case option_code::layered:
      // There is no break after this call: the case relies on FailDeOption not returning, or
      // control would run on into json.
      FailDeOption(
          "--layered has no meaning in density evolution: the messages of an infinite "
          "tree-like graph are independent, so every schedule evolves as flooding does");
    case option_code::json:
      s.json = true;
      break;
    case option_code::quiet:
      s.quiet = true;
      break;
    case option_code::limits:
      SetCommand(s, de_command::limits);
      break;
    case option_code::channels:
      SetCommand(s, de_command::channels);
      break;
    case option_code::constellation:
      if (value.empty()) {
        FailDeOption("--constellation needs a file name");
      }
      s.constellation_file_name = value;
      break;
    case option_code::stability:
      SetCommand(s, de_command::stability);
      break;
    // Ends the process during the walk, so errors in later arguments, or a missing code file,
    // don't get in the way of the help.
    case option_code::help:
      std::fputs(DE_USAGE, stdout);
      std::exit(0);
  }
}

// The whole word must parse: "-1.5" and "-1e-3" are numbers, "-5dB" and "-x" are not. Words with
// two dashes are left to the option branch.
bool IsNegativeNumber(const std::string& word) {
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') {
    return false;
  }
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

// The operands in order, the negative numbers after the others.
std::vector<std::string> WalkArguments(int argc, char** argv, de_settings& s) {
  std::vector<std::string> operands;
  std::vector<std::string> numbers;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone "-" and the empty word are operands as well, being too short to name an option.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
    } else if (word == "--") {
      // From here on every word is an operand in its given place, negative numbers included.
      options_ended = true;
    } else if (IsNegativeNumber(word)) {
      numbers.push_back(word);
    } else if (word[1] != '-') {
      FailDeOption("unknown option \"" + word + "\"");
    } else {
      const std::size_t equals = word.find('=');
      // For "--seed=7" the '=' is at index 6, so 4 characters from index 2 give "seed". Only the
      // first '=' separates, and the value may contain more of them.
      const std::string name =
          word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const option_spec& entry = ResolveOption(name, word);
      std::string value;
      if (equals != std::string::npos) {
        if (!entry.takes_value) {
          FailDeOption("option \"--" + std::string(entry.name) + "\" takes no value");
        }
        value = word.substr(equals + 1);
      } else if (entry.takes_value) {
        if (i + 1 >= argc) {
          FailDeOption("option \"" + word + "\" needs a value");
        }
        // The next word is consumed whatever it starts with, so "--threshold -1:2" works without
        // '='.
        value = argv[++i];
      }
      ReadOption(entry.code, value, s);
    }
  }
  // This lets the parameter come first: "-1.5 FILE" becomes FILE, -1.5, the order TakeOperands
  // expects. A positive number is not moved and has to follow the file.
  operands.insert(operands.end(), numbers.begin(), numbers.end());
  return operands;
}

// Must run after all options are read, since the command decides the count: none for channels, two
// for evolve and stability, one for threshold and limits.
void TakeOperands(const std::vector<std::string>& operands, de_settings& s) {
  if (s.command == de_command::channels) {
    if (!operands.empty()) {
      FailDeOption("--channels takes no code file");
    }
    return;
  }
  if (operands.empty()) {
    std::fputs(DE_USAGE, stdout);
    // Flushed by hand, so that the usage text is out before ExitWithFailure ends the run.
    std::fflush(stdout);
    ExitWithFailure();
  }
  const bool at_parameter = s.command == de_command::evolve || s.command == de_command::stability;
  const std::size_t wanted = at_parameter ? 2 : 1;
  if (operands.size() != wanted) {
    FailDeOption(s.command == de_command::threshold ? "with --threshold give only the code file"
                 : s.command == de_command::limits  ? "with --limits give only the code file"
                 : s.command == de_command::stability
                     ? "with --stability give the code file and one channel parameter"
                     : "give the code file and one channel parameter (or --threshold A:B)");
  }
  s.code_file_name = operands[0];
  if (at_parameter) {
    // Stored as text only; ScanParameters converts it later.
    s.parameter_text = operands[1];
  }
}

}  // namespace

void FailDeOption(const std::string& message) {
  Fail("nbldpc-de: " + message + "\n");
}

// The channel is set to G before the walk so that --channel can replace it.
de_settings ReadDeSettings(int argc, char** argv) {
  de_settings s;
  s.channel = FindChannelKind('G');
  s.iterations = DEFAULT_ITERATIONS;
  // The walk finishes before TakeOperands starts, because its result is the argument; the command
  // it left in s is therefore already final.
  TakeOperands(WalkArguments(argc, argv, s), s);
  // Waits until now because the default belongs to the channel, and --channel may come after any
  // other option.
  if (s.tolerance == 0.0) {
    s.tolerance = s.channel->default_tolerance;
  }
  // Only these two commands are held to the rule below; with --limits, --channels or --stability a
  // constellation file is accepted whatever the letter.
  const bool sends_channel = s.command == de_command::evolve || s.command == de_command::threshold;
  if (!s.constellation_file_name.empty() && sends_channel && s.channel->letter != 'Q') {
    FailDeOption("--constellation is for --channel Q");
  }
  return s;
}

// To be called once q is known. It may alter the stored choice and refuses one whose NM exceeds q,
// quoting the option as typed.
void ResolveDeDecoder(de_settings& s, int q) {
  if (!ResolveDecoderChoice(s.decoder, q)) {
    FailDeOption("--decoder " + s.decoder_text + ": NM above q = " + std::to_string(q));
  }
}

// For threshold, limits and channels there is no parameter text, so the number is left untouched.
void ScanParameters(de_settings& s) {
  if (s.command == de_command::evolve || s.command == de_command::stability) {
    s.parameter = ScanChannelParameter(s.parameter_text.c_str());
  }
}
