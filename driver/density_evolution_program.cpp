// nbldpc-de: options, the code and the channel, the summary header, and one
// evolution or a threshold search, as text or as one JSON object.
#include "driver/density_evolution_program.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "code/ldpc_code.h"
#include "common/fatal.h"
#include "common/report.h"
#include "common/thread_pool.h"
#include "de/capacity_limits.h"
#include "de/density_evolution.h"
#include "de/threshold_search.h"
#include "driver/program_inputs.h"
#include "driver/summary_header.h"
#include "gf/gfq.h"

namespace {

constexpr int DEFAULT_ITERATIONS = 1000;
// Two defaults are needed because a bracket width is in the parameter's own unit: dB for the
// Gaussian channel, a probability between 0 and 1 for the binary symmetric one.
constexpr double DEFAULT_TOLERANCE_DB = 0.01;
constexpr double DEFAULT_TOLERANCE_CROSSOVER = 1e-4;
// Beyond these the arrays or the run would not fit in any machine's memory
// or time; the limits only keep the numbers meaningful.
constexpr long long MAX_POPULATION = 1LL << 28;
constexpr long long MAX_ITERATIONS = 10000000;
constexpr long long MAX_THREADS = 4096;

// Zero in population, threads and tolerance means "not given". ReadOption refuses a typed 0 for
// each of them, so the marker cannot be confused with a user's value. ReadSettings fills in
// tolerance, RunNbldpcDe fills in population and replaces a zero thread count when it builds the
// pool.
struct de_settings {
  std::string code_file_name;
  std::string parameter;  // one evolution at this parameter
  bool threshold = false;
  // Kept as typed, because the channel is made from text and the messages quote the user's own
  // spelling; SearchForThreshold scans them again for the numbers.
  std::string low_text, high_text;  // threshold search between these
  char channel_letter = 'G';
  int population = 0;  // 0: the field's default
  int iterations = DEFAULT_ITERATIONS;
  std::uint32_t seed = 1;
  int threads = 0;         // 0: every CPU of the affinity mask
  double tolerance = 0.0;  // 0: the channel's default
  bool json = false;
  bool quiet = false;
};

const char* const USAGE =
    "usage: nbldpc-de CODE PARAM [options]\n"
    "       nbldpc-de CODE --threshold A:B [options]\n"
    "Options:\n"
    "   --channel G|B      Gaussian (SNR in dB) or binary symmetric (crossover), default: G\n"
    "   --threshold A:B    bisect for the threshold between A and B\n"
    "   --population P     messages in the population, default: 1000000 for GF(2),\n"
    "                      else 100000\n"
    "   --iterations I     iteration limit, default: 1000\n"
    "   --seed S           seed of the random streams, default: 1\n"
    "   --threads T        threads, default: the CPUs this process may use\n"
    "   --tolerance X      bracket width that ends a search, default: 0.01 dB or 1e-4\n"
    "   --json             the result as one JSON object on standard output\n"
    "   --quiet            only the result lines\n";

// Adds the program name and the newline, so callers pass the bare sentence. As it never returns,
// the scanners can use their values after a failed check without a branch of their own.
[[noreturn]] void FailOption(const std::string& message) {
  Fail("nbldpc-de: " + message + "\n");
}

// A whole decimal integer in [least, most].
long long ScanInteger(const char* option, const char* text, long long least, long long most) {
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would make
  // a good number look out of range.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // An empty text or "abc" leaves end at the start, "12x" leaves it at the x, and a number too
  // large for long long is reported by ERANGE.
  if (end == text || *end != '\0' || errno == ERANGE || value < least || value > most) {
    FailOption(std::string("--") + option + " needs a whole number from " + std::to_string(least) +
               " to " + std::to_string(most) + ", not \"" + text + "\"");
  }
  return value;
}

// A whole finite number.
double ScanReal(const char* what, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod accepts "inf" and "nan" and turns an overflow such as 1e999 into infinity; isfinite
  // refuses all of these, so errno need not be looked at.
  if (end == text || *end != '\0' || !std::isfinite(value)) {
    FailOption(std::string(what) + " needs a finite number, not \"" + text + "\"");
  }
  return value;
}

// Splits at the first colon: "1.5:2" gives "1.5" and "2". An empty side fails in ScanReal, and so
// does "1:2:3", whose upper part "2:3" is not a whole number text. Equal ends are refused too,
// since they leave no interval to bisect.
void ReadRange(const char* text, de_settings& s) {
  const std::string range = text;
  const std::size_t colon = range.find(':');
  if (colon == std::string::npos) {
    FailOption("--threshold needs A:B, not \"" + range + "\"");
  }
  s.low_text = range.substr(0, colon);
  s.high_text = range.substr(colon + 1);
  const double a = ScanReal("--threshold", s.low_text.c_str());
  const double b = ScanReal("--threshold", s.high_text.c_str());
  if (!(a < b)) {
    FailOption("--threshold needs A below B, not \"" + range + "\"");
  }
  s.threshold = true;
}

void ReadChannelLetter(const char* text, de_settings& s) {
  const std::string letter = text;
  if (letter == "G" || letter == "B") {
    s.channel_letter = letter[0];
    return;
  }
  if (letter == "I") {
    FailOption("--channel I: the binary-image channel is not part of this build");
  }
  FailOption("--channel needs G or B, not \"" + letter + "\"");
}

// getopt_long returns these values, so they must stay clear of its own results: -1 at the end, '?'
// for an unknown option and ':' for a missing value. Starting at 1 also avoids 0.
enum option_code {
  channel_option = 1,
  threshold_option,
  population_option,
  iterations_option,
  seed_option,
  threads_option,
  tolerance_option,
  json_option,
  quiet_option,
  help_option
};

// For --json and --quiet the value is null and must not be read. Help is dealt with in
// ReadSettings before this call. When an option is repeated, the later value replaces the earlier
// one.
void ReadOption(int code, const char* value, de_settings& s) {
  switch (code) {
    case channel_option:
      ReadChannelLetter(value, s);
      break;
    case threshold_option:
      ReadRange(value, s);
      break;
    case population_option:
      // The cast to int loses nothing: the limit of 2^28 = 268435456 is below the largest 32-bit
      // int, as is the iteration limit of 10000000.
      s.population = static_cast<int>(ScanInteger("population", value, 1, MAX_POPULATION));
      break;
    case iterations_option:
      s.iterations = static_cast<int>(ScanInteger("iterations", value, 0, MAX_ITERATIONS));
      break;
    case seed_option:
      s.seed = static_cast<std::uint32_t>(ScanInteger("seed", value, 0, 4294967295LL));
      break;
    case threads_option:
      s.threads = static_cast<int>(ScanInteger("threads", value, 1, MAX_THREADS));
      break;
    case tolerance_option:
      s.tolerance = ScanReal("--tolerance", value);
      // Zero has to be refused here, because ReadSettings would otherwise take it for "not given"
      // and put the default in its place.
      if (!(s.tolerance > 0.0)) {
        FailOption(std::string("--tolerance needs a number above 0, not \"") + value + "\"");
      }
      break;
    case json_option:
      s.json = true;
      break;
    case quiet_option:
      s.quiet = true;
      break;
    default:
      break;
  }
}

// Works in three steps: negative numbers are set aside, getopt_long reads the rest, and the
// numbers are put back behind the other operands. For "CODE -1.5 --seed 7" the number is removed,
// the option is read, and the operands become CODE and -1.5.
de_settings ReadSettings(int argc, char** argv) {
  static const option options[] = {{"channel", required_argument, nullptr, channel_option},
                                   {"threshold", required_argument, nullptr, threshold_option},
                                   {"population", required_argument, nullptr, population_option},
                                   {"iterations", required_argument, nullptr, iterations_option},
                                   {"seed", required_argument, nullptr, seed_option},
                                   {"threads", required_argument, nullptr, threads_option},
                                   {"tolerance", required_argument, nullptr, tolerance_option},
                                   {"json", no_argument, nullptr, json_option},
                                   {"quiet", no_argument, nullptr, quiet_option},
                                   {"help", no_argument, nullptr, help_option},
                                   {nullptr, 0, nullptr, 0}};
  de_settings s;
  // A negative number is an operand (an SNR in dB), not an option; it is
  // taken out before the options are read, unless it is an option's value.
  std::vector<char*> arguments(argv, argv + argc);
  std::vector<std::string> numbers;
  for (std::size_t i = 1; i < arguments.size();) {
    const std::string word = arguments[i];
    char* end = nullptr;
    std::strtod(arguments[i], &end);
    // "-1.5" qualifies because strtod consumes it whole; "-x", a lone "-" and words beginning with
    // "--" do not.
    const bool negative_number =
        word.size() > 1 && word[0] == '-' && word[1] != '-' && end != arguments[i] && *end == '\0';
    if (negative_number) {
      numbers.push_back(word);
      // The index stays where it is, since erasing moves the next word into this position.
      arguments.erase(arguments.begin() + static_cast<long>(i));
      continue;
    }
    // The word after such an option is skipped, so in "--tolerance -1" the -1 stays in place and
    // is refused as a tolerance rather than taken for an SNR. "--seed=5" carries its value in the
    // same word and needs no skip.
    const bool takes_value = word.rfind("--", 0) == 0 && word.find('=') == std::string::npos &&
                             word != "--json" && word != "--quiet" && word != "--help";
    i += takes_value ? 2 : 1;
  }
  // An argument vector ends in a null pointer that argc does not count, hence the minus one below.
  // The vector must not grow after argv is set to its data, or argv would dangle.
  arguments.push_back(nullptr);
  argc = static_cast<int>(arguments.size()) - 1;
  argv = arguments.data();
  // Silences getopt's own messages, so a bad option yields just the one from FailOption.
  opterr = 0;
  optind = 1;
  for (;;) {
    // The leading colon makes a missing value come back as ':' instead of '?', which lets the two
    // faults have different messages. No short options are defined.
    const int code = getopt_long(argc, argv, ":", options, nullptr);
    if (code == -1) {
      break;
    }
    const char* given = argv[optind - 1];
    if (code == help_option) {
      std::fputs(USAGE, stdout);
      std::exit(0);
    }
    if (code == '?') {
      FailOption(std::string("unknown option \"") + given + "\"");
    }
    if (code == ':') {
      FailOption(std::string("option \"") + given + "\" needs a value");
    }
    ReadOption(code, optarg, s);
  }
  // getopt_long has moved the operands behind the options, so the rest of argv from optind on is
  // operands. Appending the numbers last keeps the code file first even for "-1.5 CODE".
  std::vector<std::string> operands(argv + optind, argv + argc);
  operands.insert(operands.end(), numbers.begin(), numbers.end());
  const std::size_t wanted = s.threshold ? 1 : 2;
  if (operands.size() != wanted) {
    if (operands.empty()) {
      std::fputs(USAGE, stdout);
      std::fflush(stdout);
      ExitWithFailure();
    }
    FailOption(s.threshold ? "with --threshold give only the code file"
                           : "give the code file and one channel parameter (or --threshold A:B)");
  }
  s.code_file_name = operands[0];
  if (!s.threshold) {
    s.parameter = operands[1];
  }
  // Must wait until the options have all been read, because --channel may come last and decides
  // which default applies.
  if (s.tolerance == 0.0) {
    s.tolerance = s.channel_letter == 'B' ? DEFAULT_TOLERANCE_CROSSOVER : DEFAULT_TOLERANCE_DB;
  }
  return s;
}

// The channel at `parameter` and the code's levels as it processes them.
struct channel_at {
  std::unique_ptr<Channel> channel;
  mapping levels;
};

// Called anew for each parameter. Callers must hand the processed levels, not the ensemble's
// mapping, to MakeInitialMessages together with this channel.
channel_at ChannelAt(const de_settings& s, const LDPC_Code& code, const std::string& parameter) {
  channel_at c;
  c.channel = CreateChannel(s.channel_letter, parameter.c_str());
  c.levels = code.ensemble.symbol_mapping;
  c.channel->ProcessMapping(c.levels);
  return c;
}

// Every double as the shortest text that reads back as itself, for json_option and
// for the texts of bisection points given to the channel.
std::string ExactText(double x) {
  char text[32];
  // 17 significant digits are enough for any double to read back unchanged, so the loop ends with
  // an exact text. For 0.25 one digit does not read back as 0.25, two digits do, and "0.25" is
  // returned.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) {
      break;
    }
  }
  return text;
}

// Expects the population to be settled already; a 0 still standing for the default would be
// printed as the size.
void WriteHeader(const de_settings& s, LDPC_Code& code, Channel& channel) {
  summary_header header;
  header.symbol_rate = code.ensemble.Rate();
  header.field_size = GFq::q;
  header.iterations = s.iterations;
  header.sum_lambda = SumOfWeights(code.ensemble.lambda_degree, code.ensemble.lambda_weight);
  header.sum_rhos = SumOfWeights(code.ensemble.rho_degree, code.ensemble.rho_weight);
  header.size_name = "Population";
  header.size = s.population;
  header.channel_letter = s.channel_letter;
  header.seed = s.seed;
  header.option_lines.push_back("Generator = xoshiro256**\n");
  WriteSummaryHeader(header, channel);
}

// With every_iteration false both callbacks do nothing, so EvolveOnce can pass the same observer
// in text, quiet and JSON mode.
class rate_printer : public evolution_observer {
 public:
  explicit rate_printer(bool every_iteration) : every_iteration_(every_iteration) {}
  void InitialRate(double rate) override {
    if (every_iteration_) {
      report << "Initial symbol error rate = " << rate << "\n";
    }
  }
  void Iteration(int iteration, double rate) override {
    if (every_iteration_) {
      char line[64];
      std::snprintf(line, sizeof line, "%d: Rightbound SER = %1.10f\n", iteration, rate);
      report << line;
    }
  }

 private:
  bool every_iteration_;
};

// Starts in lower case because the search puts it after "SNR = ... dB: "; EvolveOnce raises the
// first letter when it stands alone.
std::string EndText(const evolution_result& r) {
  const std::string k = std::to_string(r.Iterations());
  switch (r.end) {
    case evolution_end::converged:
      return "converged after " + k + " iterations";
    case evolution_end::fixed_point:
      return "failed at a fixed point after " + k + " iterations";
    case evolution_end::limit:
      break;
  }
  return "failed at the iteration limit after " + k + " iterations";
}

const char* EndName(evolution_end end) {
  switch (end) {
    case evolution_end::converged:
      return "converged";
    case evolution_end::fixed_point:
      return "fixed point";
    case evolution_end::limit:
      break;
  }
  return "limit";
}

// The three populations of q doubles per message must fit in the machine's
// memory; beyond it the system would end the process while the arrays are
// first written, with no message.
void CheckMemory(const de_settings& s) {
  // Starting with 3.0 makes the whole product a double, where int arithmetic could overflow. For
  // 100000 messages over GF(16) it is 3 * 100000 * 16 * 8 = 38400000 bytes, about 36.6 MiB.
  const double needed = 3.0 * s.population * GFq::q * sizeof(double);
  const double available =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  // The first test skips the check when the memory size is not known, as when sysconf returns -1
  // for one of the two factors.
  if (available > 0 && needed > available) {
    std::ostringstream message;
    message << "nbldpc-de: a population of " << s.population << " messages over GF(" << GFq::q
            << ") needs " << needed / (1 << 20) << " MiB, more than the memory of this machine\n";
    Fail(message.str());
  }
}

// Turns a failed allocation into the program's usual message. The catch branch returns nothing and
// so relies on Fail ending the process.
std::unique_ptr<density_evolution> MakeEvolution(const de_settings& s, const LDPC_Code& code,
                                                 thread_pool& pool) {
  try {
    return std::make_unique<density_evolution>(code.ensemble, s.population, pool);
  } catch (const std::bad_alloc&) {
    Fail("Error allocating memory\n");
  }
}

// The channel is made before the header is written, so a bad parameter fails with no header before
// it. The exit status is 0 whether or not the evolution converges; the outcome is in the report
// only.
int EvolveOnce(const de_settings& s, LDPC_Code& code, thread_pool& pool) {
  channel_at c = ChannelAt(s, code, s.parameter);
  const bool text = !s.json && !s.quiet;
  if (text) {
    WriteHeader(s, code, *c.channel);
  }
  auto de = MakeEvolution(s, code, pool);
  de->MakeInitialMessages(*c.channel, c.levels, s.seed);
  rate_printer printer(text);
  const evolution_result r = de->Evolve(s.iterations, s.seed, &printer);
  if (s.json) {
    std::ostringstream out;
    // The parameter is printed from its scanned value, because a typed "+1.50" is not a valid JSON
    // number. When no iteration has left a rate, the initial rate stands in for the last one, as
    // back() on an empty vector is undefined.
    out << "{\"parameter\": " << ExactText(ScanChannelParameter(s.parameter.c_str()))
        << ", \"converged\": " << (r.end == evolution_end::converged ? "true" : "false")
        << ", \"end\": \"" << EndName(r.end) << "\", \"iterations_run\": " << r.Iterations()
        << ", \"initial_rate\": " << ExactText(r.initial_rate)
        << ", \"rate\": " << ExactText(r.rates.empty() ? r.initial_rate : r.rates.back())
        << ", \"population\": " << s.population << ", \"iterations\": " << s.iterations
        << ", \"seed\": " << s.seed << "}\n";
    report << out.str();
  } else {
    std::string line = EndText(r);
    // Relies on EndText starting with a lower-case ASCII letter: 'c' becomes 'C', 'f' becomes 'F'.
    line[0] = static_cast<char>(line[0] - 'a' + 'A');
    report << line << "\n";
  }
  return 0;
}

// For reading only: the stream's default six significant digits may show two close bisection
// points alike. ExactText serves where the value must survive.
std::string ParameterText(char letter, double parameter) {
  std::ostringstream out;
  if (letter == 'B') {
    out << "p = " << parameter;
  } else {
    out << "SNR = " << parameter << " dB";
  }
  return out.str();
}

// The distances of the estimate to the two limits, in dB or in crossover.
void WriteDistances(const de_settings& s, const LDPC_Code& code, double estimate) {
  // Converts the symbol rate to bits per symbol: rate 0.5 over GF(4) gives 0.5 * 2 = 1 bit.
  const double bit_rate = code.ensemble.Rate() * std::log2(static_cast<double>(GFq::q));
  const std::vector<double> levels(
      code.ensemble.symbol_mapping.levels,
      code.ensemble.symbol_mapping.levels + code.ensemble.symbol_mapping.q);
  const bool bsc = s.channel_letter == 'B';
  const std::optional<double> shannon =
      bsc ? ShannonLimitCrossover(bit_rate) : ShannonLimitSnrDb(bit_rate);
  const std::optional<double> by_mapping =
      bsc ? MappingLimitCrossover(levels, bit_rate) : MappingLimitSnrDb(levels, bit_rate);
  // The subtraction is turned round for the binary symmetric channel so that a positive distance
  // means the estimate falls short of the limit in both cases. A limit of 0.5 dB with an estimate
  // of 0.8 dB gives 0.3 dB; a limit of p = 0.11 with an estimate of 0.1 gives 0.01.
  auto line = [&](const char* name, const std::optional<double>& limit) {
    report << "Distance to the " << name << " limit";
    if (!limit) {
      report << ": none (no such limit for this rate)\n";
    } else if (bsc) {
      report << " (p = " << *limit << ") = " << *limit - estimate << "\n";
    } else {
      report << " (" << *limit << " dB) = " << estimate - *limit << " dB\n";
    }
  };
  line("Shannon", shannon);
  line("mapping", by_mapping);
}

// Checks both ends, writes the header, then lets SearchThreshold choose the parameters and call
// evaluate for each. One density_evolution serves all the probes, so its arrays are allocated
// once.
int SearchForThreshold(const de_settings& s, LDPC_Code& code, thread_pool& pool) {
  const bool text = !s.json && !s.quiet;
  {
    // The header describes the channel at the low end. The block frees this channel before the
    // large arrays are allocated.
    channel_at first = ChannelAt(s, code, s.low_text);
    ChannelAt(s, code, s.high_text);  // both ends checked before any work
    if (text) {
      WriteHeader(s, code, *first.channel);
    }
  }
  auto de = MakeEvolution(s, code, pool);
  auto evaluate = [&](double parameter) {
    // ExactText makes the channel scan back the very double that is recorded in the probe; a
    // rounded text would test a slightly different point.
    channel_at c = ChannelAt(s, code, ExactText(parameter));
    // Refills the shared evolution for this parameter, so it must come before Evolve. Using the
    // same seed for each probe keeps a change of random streams from being mistaken for an effect
    // of the parameter.
    de->MakeInitialMessages(*c.channel, c.levels, s.seed);
    const evolution_result r = de->Evolve(s.iterations, s.seed, nullptr);
    threshold_probe p;
    p.parameter = parameter;
    p.converged = r.end == evolution_end::converged;
    p.iterations = r.Iterations();
    if (text) {
      report << ParameterText(s.channel_letter, parameter) << ": " << EndText(r) << "\n";
    }
    return p;
  };
  // Does nothing, as evaluate has already printed the probe's line.
  auto reported = [](const threshold_probe&) {};
  const double a = ScanChannelParameter(s.low_text.c_str());
  const double b = ScanChannelParameter(s.high_text.c_str());
  const bool bsc = s.channel_letter == 'B';
  bracket_fault fault = bracket_fault::none;
  // The flag !bsc tells the direction: a higher SNR helps the decoder, a higher crossover hurts
  // it. The result is used only after fault has been found to be none.
  const threshold_result t = SearchThreshold(a, b, s.tolerance, !bsc, evaluate, reported, fault);
  if (fault != bracket_fault::none) {
    // The last two texts describe a bracket that runs the wrong way, which is the opposite end for
    // each channel: with a crossover the low end is expected to converge, with an SNR the high
    // end.
    const char* why = fault == bracket_fault::both_converge       ? "both ends converge"
                      : fault == bracket_fault::neither_converges ? "neither end converges"
                      : bsc ? "the high end converges and the low end does not"
                            : "the low end converges and the high end does not";
    Fail(std::string("nbldpc-de: ") + s.low_text + " and " + s.high_text +
         " do not bracket the threshold: " + why + "\n");
  }
  if (s.json) {
    std::ostringstream out;
    out << "{\"low\": " << ExactText(t.low) << ", \"high\": " << ExactText(t.high)
        << ", \"estimate\": " << ExactText(t.estimate) << ", \"population\": " << s.population
        << ", \"iterations\": " << s.iterations << ", \"seed\": " << s.seed << ", \"probes\": [";
    for (std::size_t i = 0; i < t.probes.size(); ++i) {
      const threshold_probe& p = t.probes[i];
      out << (i > 0 ? ", " : "") << "{\"parameter\": " << ExactText(p.parameter)
          << ", \"converged\": " << (p.converged ? "true" : "false")
          << ", \"iterations\": " << p.iterations << "}";
    }
    out << "]}\n";
    report << out.str();
    return 0;
  }
  // Reached in both text and quiet mode, since these are the result lines; JSON has returned
  // above.
  report << "Threshold between " << t.low << " and " << t.high << " (estimate " << t.estimate
         << ")\n";
  WriteDistances(s, code, t.estimate);
  return 0;
}

}  // namespace

// Settings come first, then the code, since the default population depends on the field size. The
// parameter and memory checks precede the thread pool and the long computation, so bad input ends
// the run early.
int RunNbldpcDe(int argc, char** argv) {
  report_buffer.to_stdout = 1;
  const de_settings settings = ReadSettings(argc, argv);
  std::istringstream code_file(ReadCodeFile(settings.code_file_name));
  LDPC_Code code(code_file);
  de_settings s = settings;
  if (s.population == 0) {
    s.population = DefaultPopulation(GFq::q);
  }
  // The operand count alone does not rule this out: an empty argument "" counts as an operand.
  if (s.parameter.empty() && !s.threshold) {
    FailOption("no channel parameter");
  }
  if (!s.threshold) {
    // Called for its check alone; the value is scanned again later. The ends of a threshold range
    // were already checked in ReadRange.
    ScanChannelParameter(s.parameter.c_str());
  }
  CheckMemory(s);
  thread_pool pool(s.threads == 0 ? AvailableCpus() : s.threads);
  const int status = s.threshold ? SearchForThreshold(s, code, pool) : EvolveOnce(s, code, pool);
  // Flushes the buffered report to the console once the result is complete, so it has to stay
  // after the run and before the return.
  report_buffer.FlushConsole();
  return status;
}
