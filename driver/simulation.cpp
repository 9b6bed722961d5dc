// The simulation driver: settings, report destination, code and channel, the
// summary header and the loop over runs.
#include "driver/simulation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/binary_image_channel.h"
#include "channel/bsc_channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"
#include "driver/output_files.h"
#include "driver/settings.h"
#include "driver/summary_header.h"

namespace {

// Far above any real code file; reading stops with a refusal beyond it.
constexpr std::size_t MAX_CODE_FILE_BYTES = std::size_t{256} << 20;

// Writes the usage text to `report`, which here is whatever stream the
// caller names.
void WriteUsageTo(std::ostream& report, const char* program_name) {
  const settings defaults;
  report << "usage: " << program_name << " <input file> <SNR (dB)/crossover> {<options>}\n"
         << "Options: \n"
         << "   -c : Channel (G)aussian, (B)SC, binary (I)mage default: " << defaults.channel_letter
         << "\n"
         << "   -i : maximum iterations, default: " << defaults.max_iterations << "\n"
         << "   -b : block length, default: " << defaults.block_length << "\n"
         << "   -r : number of runs, default: " << defaults.runs << "\n"
         << "   -s : seed (default = random, based on time)\n"
         << "   -o : output log file, \"err\" means direct to stderr, default: "
         << defaults.log_file_name << "\n"
         << "   -t : threads, 0 = all cores, default: " << defaults.threads << "\n"
         << "   -d : repeatable runs, each reseeded from the seed and its run number\n"
         << "   -f : number of the first run, default: " << defaults.first_run << "\n"
         << "   -g : 64-bit generator (xoshiro256**) instead of the classic one\n";
}

std::string UsageText(const char* program_name) {
  std::ostringstream text;
  WriteUsageTo(text, program_name);
  return text.str();
}

// Makes the opened log the report's log file. A log that another run holds is
// refused before anything is written; one that could not be opened is
// remembered, so the first character reports it and ends the process.
void AdoptLog(const std::string& name, const log_open_result& opened) {
  if (opened.held_elsewhere) {
    std::fprintf(stderr, "Cannot lock the log file %s: another run is writing to it\n",
                 name.c_str());
    ExitWithFailure();
  }
  if (opened.file == nullptr) {
    report_buffer.RecordOpenFailure(name, opened.error);
  }
  report_buffer.log_file = opened.file;
}

// The usage text goes to standard output, and into results.txt only when
// nothing of that name exists, so the log of an earlier run survives. When it
// is absent but cannot be created, the first character reports that.
void WriteUsage(const char* program_name) {
  const std::string usage = UsageText(program_name);
  const std::string log_name = settings().log_file_name;
  struct stat status;
  if (lstat(log_name.c_str(), &status) != 0 && errno == ENOENT) {
    const log_open_result opened = OpenLockedLog(log_name, log_open_mode::create_only);
    if (opened.error != EEXIST) {
      AdoptLog(log_name, opened);
      report << usage;
      return;
    }
  }
  std::fputs(usage.c_str(), stdout);
}

// True when both names exist and are the same file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Points the report stream at standard error or at the log file. A log file
// that cannot be opened leaves the stream without one, so its first character
// ends the process. Opening the code file itself as the log would empty it,
// so that name is refused first.
void ChooseReportDestination(const settings& s) {
  if (IsStandardErrorName(s.log_file_name)) {
    report_buffer.to_stderr = 1;
    return;
  }
  if (SameFile(s.log_file_name, s.code_file_name)) {
    std::printf("Invalid log file name: %s is the code file\n", s.log_file_name.c_str());
    ExitWithFailure();
  }
  AdoptLog(s.log_file_name, OpenLockedLog(s.log_file_name, log_open_mode::replace));
}

// Opens the code file and reads it whole, up to MAX_CODE_FILE_BYTES: an
// endless source such as /dev/zero is refused instead of read forever, and a
// FIFO is read like a file.
std::string ReadCodeFile(const std::string& name) {
  struct stat status;
  const bool is_directory = stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  std::ifstream in;
  if (!is_directory) {
    in.open(name, std::ios::binary);
  }
  if (is_directory || in.fail()) {
    report << "Error opening file " << name << "\n";
    ExitWithFailure();
  }
  std::string text;
  std::vector<char> chunk(1 << 16);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    if (text.size() + static_cast<std::size_t>(in.gcount()) > MAX_CODE_FILE_BYTES) {
      report << "Code file " << name << " is larger than the limit of " << MAX_CODE_FILE_BYTES
             << " bytes\n";
      ExitWithFailure();
    }
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    report << "Error reading file " << name << "\n";
    ExitWithFailure();
  }
  return text;
}

// The second argument as "%lf" scans it; it must be a finite number.
double ScanChannelParameter(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text) {
    report << "Invalid channel parameter: " << text << " is not a number\n";
    ExitWithFailure();
  }
  if (!std::isfinite(value)) {
    report << "Invalid channel parameter: " << text << " is not finite\n";
    ExitWithFailure();
  }
  return value;
}

std::unique_ptr<Channel> CreateBSC(const char* parameter) {
  auto channel = std::make_unique<BSC_Channel>();
  channel->channel_p = ScanChannelParameter(parameter);
  if (!(channel->channel_p >= 0.0 && channel->channel_p <= 1.0)) {
    report << "BSC_Channel: crossover probability " << parameter << " is outside [0, 1]\n";
    ExitWithFailure();
  }
  return channel;
}

std::unique_ptr<Channel> CreateAWGN(const char* parameter) {
  auto channel = std::make_unique<AWGN_Channel>();
  const double snr_db = ScanChannelParameter(parameter);
  channel->noise_sigma = std::sqrt(1.0 / std::pow(10.0, snr_db / 10.0));
  if (!(channel->noise_sigma > 0.0) || !std::isfinite(channel->noise_sigma)) {
    report << "AWGN_Channel: SNR of " << parameter << " dB gives the noise sigma "
           << channel->noise_sigma << "\n";
    ExitWithFailure();
  }
  return channel;
}

// The parameter is Eb/N0 in dB; the code's field and rate fix the bits per
// symbol and the noise.
std::unique_ptr<Channel> CreateBinaryImage(const char* parameter, const LDPC_Code& code) {
  auto channel = MakeBinaryImageChannel(ScanChannelParameter(parameter),
                                        code.ensemble.symbol_mapping.q, code.ensemble.Rate());
  if (!(channel->noise_sigma > 0.0) || !std::isfinite(channel->noise_sigma)) {
    report << "Binary image channel: Eb/N0 of " << parameter << " dB gives the noise sigma "
           << channel->noise_sigma << "\n";
    ExitWithFailure();
  }
  return channel;
}

std::unique_ptr<Channel> CreateChannel(const settings& s, const LDPC_Code& code) {
  switch (s.channel_letter) {
    case 'B':
      return CreateBSC(s.channel_parameter);
    case 'G':
      return CreateAWGN(s.channel_parameter);
    case 'I':
      return CreateBinaryImage(s.channel_parameter, code);
    default:
      Fail("Invalid channel selection\n");
  }
}

// Plain sum of the weights before the first degree of -1.
double SumOfWeights(const int* degrees, const double* weights) {
  double sum = 0.0;
  for (int i = 0; degrees[i] != -1; ++i) {
    sum += weights[i];
  }
  return sum;
}

void WriteHeader(const settings& s, LDPC_Code& code, Channel& channel) {
  summary_header header;
  header.symbol_rate = code.ensemble.Rate();
  header.field_size = GFq::q;
  header.iterations = s.max_iterations;
  header.sum_lambda = SumOfWeights(code.ensemble.lambda_degree, code.ensemble.lambda_weight);
  header.sum_rhos = SumOfWeights(code.ensemble.rho_degree, code.ensemble.rho_weight);
  header.size = s.block_length;
  header.channel_letter = s.channel_letter;
  header.seed = s.seed;
  if (s.repeatable_runs) {
    header.option_lines.push_back("Repeatable runs, first run = " + std::to_string(s.first_run) +
                                  "\n");
  }
  if (s.research_generator) {
    header.option_lines.push_back("Generator = xoshiro256**\n");
  }
  WriteSummaryHeader(header, channel);
}

// Writes the decoder's rates as they come: the initial rate, then one progress
// line per iteration, "<iteration>: Rightbound SER = <rate>, <local time text>"
// (the time text brings the line end).
class progress_printer : public decode_observer {
 public:
  void InitialRate(double rate) override {
    report << "Initial symbol error rate = " << rate << "\n";
  }

  void Iteration(int iteration, double rate) override {
    // Room for any int, any rate between 0 and 1 and any ctime text; snprintf
    // would cut a longer line rather than overrun.
    char line[256];
    std::snprintf(line, sizeof line, "%d: Rightbound SER = %1.10f, %s", iteration, rate,
                  CalendarTimeText(CalendarTime()));
    report << line;
  }
};

// Chooses the generator, seeds it with the seed and, for repeatable runs,
// arranges that every run is reseeded from the seed and its run number.
void PrepareGenerator(const settings& s) {
  SelectGenerator(s.research_generator ? generator_kind::xoshiro256ss : generator_kind::classic);
  SeedGenerator(s.seed);
  if (s.repeatable_runs) {
    UseRepeatableRuns(s.seed);
  }
}

// A repeatable run starts from its own seed and from none of the state that
// earlier runs leave behind.
void StartRunNumber(const settings& s, std::uint32_t run_number) {
  if (s.repeatable_runs) {
    StartRun(run_number);
    ForgetLastDecision();
  }
}

void RunOnce(const settings& s, LDPC_Code& code, Channel& channel, bp_decoder& decoder,
             real_vector& inputs, real_vector& outputs) {
  code.GenerateGraph(s.block_length,
                     [&decoder](const graph_sizes& sizes) { decoder.Reserve(sizes); });
  decoder.Attach(code.graph);
  GetChannelInputs(code.graph, code.ensemble.symbol_mapping, channel, inputs);
  channel.SimulateOutputs(inputs, outputs);
  decoder.Init_Messages(channel, code.ensemble.symbol_mapping, outputs);
  progress_printer printer;
  decoder.Decode(s.max_iterations, printer);
}

}  // namespace

int RunNbldpc(int argc, char** argv) {
  settings s;
  s.seed = static_cast<std::uint32_t>(CalendarTime());
  OpenMissingStandardDescriptors();
  if (argc < 3) {
    WriteUsage(argc > 0 ? argv[0] : "nbldpc");
    report_buffer.FlushConsole();
    return -1;
  }
  s.code_file_name = ScanFirstWord(argv[1]);
  s.channel_parameter = argv[2];
  ReadOptions(argc, argv, s);
  ChooseReportDestination(s);
  PrepareGenerator(s);

  std::istringstream code_file(ReadCodeFile(s.code_file_name));
  auto code = std::make_unique<LDPC_Code>(code_file, nullptr);
  std::unique_ptr<Channel> channel = CreateChannel(s, *code);
  code->channel = channel.get();
  channel->ProcessMapping(code->ensemble.symbol_mapping);
  WriteHeader(s, *code, *channel);

  auto inputs = std::make_unique<real_vector>();
  auto outputs = std::make_unique<real_vector>();
  std::unique_ptr<thread_pool> pool;
  std::unique_ptr<bp_decoder> decoder;
  if (s.runs > 0) {
    pool = std::make_unique<thread_pool>(s.threads == 0 ? AvailableCpus() : s.threads);
    decoder = std::make_unique<bp_decoder>(pool.get());
  }
  // Run numbers count from the first run, in 32 bits without overflow.
  for (int run = 0; run < s.runs; ++run) {
    StartRunNumber(s, static_cast<std::uint32_t>(s.first_run) + static_cast<std::uint32_t>(run));
    RunOnce(s, *code, *channel, *decoder, *inputs, *outputs);
  }
  decoder.reset();
  pool.reset();
  channel.reset();
  outputs.reset();
  inputs.reset();
  code.reset();
  report_buffer.FlushConsole();
  return 0;
}
