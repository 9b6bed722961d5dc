// The hostile-input table: inputs a careless script or a hostile user may
// give, each run against the real binary with a time limit. Every row names
// the exit status and the message it must end with; none may crash or hang.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process_runner.h"

namespace {

// Sanitizer builds run several times slower; no row comes near this.
constexpr int TIME_LIMIT_SECONDS = 60;

const std::string CODE = "l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n";
const std::string HEADER_END = "(absolute value) = 3\n" + std::string(76, '-') + "\n";
// Three stalling runs: far more than the 4096 bytes that standard output
// buffers, so it is written, and can fail, in the middle of the runs.
const std::vector<std::string> BIG_OUTPUT = {"", "-2", "-b60", "-i400", "-r3", "-s6"};
const std::string NO_LOG = "Reportbuf::overflow:  file not opened\n";

// Where the expected message must stand at the end.
enum class place {
  report,  // standard output and the log file results.txt
  out,     // standard output only
  err,     // all of standard error
  log,     // the log file results.txt (standard output is not captured)
};

// What the log must be next to the output of the same run with standard
// output captured.
enum class against {
  nothing,
  whole_log,   // the same text
  log_prefix,  // a proper beginning of it: the run ended at a fault
};

// Something a row keeps alive while its run lasts (a held lock, a writer).
using holder = std::shared_ptr<void>;

struct hostile_row {
  const char* name;
  std::string code;                    // written to code.txt
  std::vector<std::string> arguments;  // "" as the first: code.txt
  int status;                          // exit status; -1 with `signal`
  place where;
  std::string message;   // the text the stream ends with
  std::string err = "";  // all of standard error when `where` is not err
  stream_mode out = stream_mode::captured;
  std::string out_path = "";
  int signal = 0;                     // the signal expected to end the run
  long long address_space_bytes = 0;  // RLIMIT_AS of the run; 0: none
  std::function<holder(const std::string& dir)> during = nullptr;
  std::string held_log = "";  // held.txt must still read so afterwards
  // Compare the log with a normal run's output; both runs then use the
  // fixed-clock build, so their texts agree byte for byte.
  against reference = against::nothing;
};

std::string Repeat(const std::string& text, int count) {
  std::string all;
  all.reserve(text.size() * count);
  for (int i = 0; i < count; ++i) {
    all += text;
  }
  return all;
}

// Bytes 1 .. 255 without a line end, from a fixed sequence: one long line
// that the reader skips whole.
std::string BinaryGarbage() {
  std::string bytes;
  unsigned state = 12345;
  for (int i = 0; i < 65536; ++i) {
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>(1 + (state >> 16) % 255);
    bytes += c == '\n' ? '\t' : c;
  }
  return bytes;
}

std::string LongToken() {
  return "l " + std::string(100000, '7') + " 1\nm 4 -3 -1 1 3\n";
}

std::string GF7() {
  return "l 3 1\nr 6 1\nm 7 0 1 2 3 4 5 6\n";
}

const std::string DECODE_FIELDS =
    "does not decode; the field sizes that decode are 2, 4, 8, 16, 32 and 64\n";

// Holds an exclusive flock on dir/held.txt, as a running nbldpc does.
holder HoldLog(const std::string& dir) {
  WriteFileText(dir + "/held.txt", "log of a run in progress\n");
  const int fd = open((dir + "/held.txt").c_str(), O_WRONLY);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ADD_FAILURE() << "cannot lock held.txt";
  }
  return holder(nullptr, [fd](void*) { close(fd); });
}

// Makes dir/fifo and writes `text` into it from a thread until read.
holder FeedFifo(const std::string& dir, const std::string& text) {
  const std::string path = dir + "/fifo";
  if (mkfifo(path.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo failed";
  }
  auto writer = std::make_shared<std::thread>([path, text] {
    // Non-blocking until a reader has it open, so a run that never opens the
    // FIFO cannot leave this thread waiting for ever.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < TIME_LIMIT_SECONDS * 100; ++tries) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) {
        usleep(10000);
      }
    }
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      ssize_t ignored = write(fd, text.data(), text.size());
      (void)ignored;
      close(fd);
    }
  });
  return holder(nullptr, [writer](void*) { writer->join(); });
}

std::vector<hostile_row> Rows() {
  const std::string nul(3, '\0');
  return {
      {"binary garbage", BinaryGarbage(), {"", "0"}, 1, place::report, "mapping not defined\n"},
      {"NUL bytes only",
       std::string(4096, '\0'),
       {"", "0"},
       1,
       place::report,
       "mapping not defined\n"},
      {"NUL bytes after the numbers",
       "l 3 1.0" + nul + "\nr 6 1.0" + nul + "\nm 4 -3 -1 1 3\n",
       {"", "0", "-r0"},
       0,
       place::report,
       HEADER_END},
      {"CR-only line ends are one line",
       "l 3 1.0\rr 6 1.0\rm 4 -3 -1 1 3\r",
       {"", "0"},
       1,
       place::report,
       "mapping not defined\n"},
      {"a 10 MB line",
       "#" + std::string(10 << 20, 'm') + "\n" + CODE,
       {"", "0", "-r0"},
       0,
       place::report,
       HEADER_END},
      {"a million lines",
       Repeat("#\n", 1000000) + CODE,
       {"", "0", "-r0"},
       0,
       place::report,
       HEADER_END},
      {"a million l lines",
       Repeat("l 3 0.001\n", 1000000) + CODE,
       {"", "0"},
       1,
       place::report,
       "LDPC_Code::GetFromFile: MAX_LAMBDAS exceeded\n"},
      {"a token of 10^5 characters",
       LongToken(),
       {"", "0"},
       1,
       place::report,
       "ReadInteger: number token longer than 99 characters: " + std::string(100, '7') + "...\n"},
      {"weight 1e400",
       "l 3 1e400\nr 6 1\nm 4 -3 -1 1 3\n",
       {"", "0"},
       1,
       place::report,
       "bipartite_graph::Generate: lambda weight inf at entry 0 is negative or not finite\n"},
      {"level 1e400",
       "l 3 1\nr 6 1\nm 4 -3 -1 1 1e400\n",
       {"", "0"},
       1,
       place::report,
       "AWGN_Channel::ProcessMapping: mapping levels are not finite\n"},
      {"levels 1e-170 are not all zero",
       "l 3 1\nr 6 1\nm 4 -3e-170 -1e-170 1e-170 3e-170\n",
       {"", "0", "-r0"},
       0,
       place::report,
       HEADER_END},
      {"levels 1e200 are finite",
       "l 3 1\nr 6 1\nm 4 -3e200 -1e200 1e200 3e200\n",
       {"", "0", "-r0"},
       0,
       place::report,
       HEADER_END},
      {"weight and level -0",
       "l 3 1\nl 2 -0\nr 6 1\nm 4 -0 -1 1 3\n",
       {"", "0", "-r0"},
       0,
       place::report,
       HEADER_END},
      // nan and inf hold no digit, so the scanner passes over them.
      {"weight nan is no number",
       "l 3 nan 1\nr 6 1\nm 4 -3 -1 1 3\n",
       {"", "0", "-r0"},
       0,
       place::report,
       HEADER_END},
      {"level inf is no number",
       "l 3 1\nr 6 1\nm 2 inf -1 1\n",
       {"", "0", "-r0"},
       0,
       place::report,
       std::string(76, '-') + "\n"},
      // "-inf" is the token "-", whose value is 0.
      {"weight inf is no number",
       "l 3 inf 1\nr 6 -inf 1\nm 4 -3 -1 1 3\n",
       {"", "0", "-r0"},
       0,
       place::report,
       std::string(76, '-') + "\n"},
      {"level nan is no number",
       "l 3 1\nr 6 1\nm 2 nan -1 1\n",
       {"", "0", "-r0"},
       0,
       place::report,
       std::string(76, '-') + "\n"},
      {"q = 0",
       "l 3 1\nm 0\n",
       {"", "0"},
       1,
       place::report,
       "q below 2 in mapping:GetFromFile (q = 0)\n"},
      {"q = 1",
       "l 3 1\nm 1 0\n",
       {"", "0"},
       1,
       place::report,
       "q below 2 in mapping:GetFromFile (q = 1)\n"},
      {"q = 2 decodes",
       "l 3 1\nr 6 1\nm 2 -1 1\n",
       {"", "8", "-b200", "-i50", "-r1", "-s1"},
       0,
       place::report,
       ": Rightbound SER = 0.0000000000, "},
      {"q = 7",
       GF7(),
       {"", "0"},
       1,
       place::report,
       "LDPC_Code::GetFromFile: q = 7 " + DECODE_FIELDS},
      {"q = -5",
       "l 3 1\nm -5 0 1\n",
       {"", "0"},
       1,
       place::report,
       "q below 2 in mapping:GetFromFile (q = -5)\n"},
      {"degree 0",
       "l 0 1\nr 6 1\nm 4 -3 -1 1 3\n",
       {"", "0"},
       1,
       place::report,
       "bipartite_graph::Generate: lambda degree 0 at entry 0 is not a positive integer\n"},
      {"degree -1",
       "l 3 0.5\nl -1 0.5\nr 6 1\nm 4 -3 -1 1 3\n",
       {"", "0"},
       1,
       place::report,
       "bipartite_graph::Generate: lambda degree -1 at entry 1 is not a positive integer\n"},
      {"degree 2000000000",
       "l 2000000000 1\nr 2000000000 1\nm 4 -3 -1 1 3\n",
       {"", "0", "-r1"},
       1,
       place::report,
       "Error allocating memory\n"},
      {"-b0",
       CODE,
       {"", "0", "-b0"},
       1,
       place::report,
       "bipartite_graph::Generate: block length 0 is below 1\n"},
      {"-b-1",
       CODE,
       {"", "0", "-b-1"},
       1,
       place::report,
       "bipartite_graph::Generate: block length -1 is below 1\n"},
      {"-b2147483647",
       CODE,
       {"", "0", "-b2147483647"},
       1,
       place::report,
       "Error allocating memory\n"},
      {"-i-1",
       CODE,
       {"", "0", "-i-1", "-b60", "-r1"},
       0,
       place::report,
       "Done\nInitial symbol error rate = "},
      {"-r-1", CODE, {"", "0", "-r-1"}, 0, place::report, std::string(76, '-') + "\n"},
      {"-s with 20 digits",
       CODE,
       {"", "0", "-s12345678901234567890"},
       1,
       place::out,
       "Option value out of range#3: -s12345678901234567890\n"},
      {"/dev/null as the code file",
       "",
       {"/dev/null", "0"},
       1,
       place::report,
       "mapping not defined\n"},
      {"/dev/zero as the code file",
       "",
       {"/dev/zero", "0"},
       1,
       place::report,
       "Code file /dev/zero is larger than the limit of 268435456 bytes\n"},
      {"a directory as the code file", "", {".", "0"}, 1, place::report, "Error opening file .\n"},
      {"a FIFO as the code file",
       "",
       {"fifo", "0", "-r0"},
       0,
       place::report,
       HEADER_END,
       "",
       stream_mode::captured,
       "",
       0,
       0,
       [](const std::string& dir) { return FeedFifo(dir, CODE); }},
      {"a log name that is a directory",
       CODE,
       {"", "0", "-o."},
       1,
       place::out,
       NO_LOG,
       "Cannot open the log file .: Is a directory\n"},
      {"a log in a missing directory",
       CODE,
       {"", "0", "-onowhere/log.txt"},
       1,
       place::out,
       NO_LOG,
       "Cannot open the log file nowhere/log.txt: No such file or directory\n"},
      {"a log held by another run",
       CODE,
       {"", "0", "-r0", "-oheld.txt"},
       1,
       place::err,
       "Cannot lock the log file held.txt: another run is writing to it\n",
       "",
       stream_mode::captured,
       "",
       0,
       0,
       HoldLog,
       "log of a run in progress\n"},
      {"stdout closed", CODE, BIG_OUTPUT, 0, place::log, "", "", stream_mode::closed, "", 0, 0,
       nullptr, "", against::whole_log},
      {"stdout on /dev/full, mid-run", CODE, BIG_OUTPUT, 1, place::err,
       "Reportbuf::overflow: error writing standard output\n", "", stream_mode::file, "/dev/full",
       0, 0, nullptr, "", against::log_prefix},
      {"a broken pipe, mid-run", CODE, BIG_OUTPUT, -1, place::log, "", "", stream_mode::broken_pipe,
       "", SIGPIPE, 0, nullptr, "", against::log_prefix},
      {"stdout on /dev/full",
       CODE,
       {"", "0", "-r0"},
       1,
       place::err,
       "Reportbuf::overflow: error writing standard output\n",
       "",
       stream_mode::file,
       "/dev/full"},
      {"a broken pipe",
       CODE,
       {"", "0", "-r0"},
       -1,
       place::log,
       HEADER_END,
       "",
       stream_mode::broken_pipe,
       "",
       SIGPIPE},
      // 2,000,000 symbols need some 6 GB of graph.
      {"ulimit -v too small for the block length",
       CODE,
       {"", "0", "-b2000000", "-r1"},
       1,
       place::report,
       "Error allocating memory\n",
       "",
       stream_mode::captured,
       "",
       0,
       512ll << 20},
  };
}

bool UnderSanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// True when `message` stands at the end of `text`; a message without a line
// end must only stand in the last line (a rate or a time follows it).
bool EndsWithMessage(const std::string& text, const std::string& message) {
  const size_t at = text.rfind(message);
  if (at == std::string::npos) {
    return false;
  }
  if (message.back() == '\n') {
    return at + message.size() == text.size();
  }
  const size_t line_end = text.find('\n', at + message.size());
  return line_end == std::string::npos || line_end + 1 == text.size();
}

std::string Tail(const std::string& text) {
  return text.substr(text.size() > 300 ? text.size() - 300 : 0);
}

class hostile_input_test : public testing::TestWithParam<hostile_row> {};

void PrintTo(const hostile_row& row, std::ostream* os) {
  *os << row.name;
}

TEST_P(hostile_input_test, ends_with_its_message_and_status) {
  const hostile_row& row = GetParam();
  if (row.address_space_bytes > 0 && UnderSanitizers()) {
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit leaves";
  }
  const temp_directory temp;
  const std::string dir = temp.path();
  WriteFileText(dir + "/code.txt", row.code);
  std::vector<std::string> arguments = row.arguments;
  if (arguments[0].empty()) {
    arguments[0] = "code.txt";
  }
  run_options options;
  options.program_name = "nbldpc";
  options.timeout_seconds = TIME_LIMIT_SECONDS;
  options.out = row.out;
  options.out_path = row.out_path;
  options.address_space_bytes = row.address_space_bytes;
  const bool fixed_clock = row.reference != against::nothing;
  const std::string binary = fixed_clock ? NBLDPC_FIXED_CLOCK_BINARY : NBLDPC_BINARY;
  process_result result;
  {
    const holder kept = row.during ? row.during(dir) : nullptr;
    result = RunProcess(binary, arguments, dir, options);
  }
  ASSERT_FALSE(result.timed_out) << "no answer within " << TIME_LIMIT_SECONDS << " s";
  EXPECT_EQ(result.term_signal, row.signal);
  EXPECT_EQ(result.exit_status, row.status);
  const std::string log = ReadFileText(dir + "/results.txt");
  switch (row.where) {
    case place::report:
      EXPECT_TRUE(EndsWithMessage(result.out, row.message)) << Tail(result.out);
      EXPECT_EQ(log, result.out);
      EXPECT_EQ(result.err, row.err);
      break;
    case place::out:
      EXPECT_TRUE(EndsWithMessage(result.out, row.message)) << Tail(result.out);
      EXPECT_EQ(result.err, row.err);
      break;
    case place::err:
      EXPECT_EQ(result.err, row.message);
      break;
    case place::log:
      // Once only: a log that also took standard output's text has it twice.
      if (!row.message.empty()) {
        EXPECT_TRUE(EndsWithMessage(log, row.message)) << Tail(log);
        EXPECT_EQ(log.find(row.message), log.rfind(row.message)) << log;
      }
      EXPECT_EQ(result.err, row.err);
      break;
  }
  if (fixed_clock) {
    const temp_directory reference_temp;
    WriteFileText(reference_temp.path() + "/code.txt", row.code);
    const process_result reference = RunProcess(binary, arguments, reference_temp.path(), "nbldpc");
    ASSERT_EQ(reference.exit_status, 0);
    if (row.reference == against::whole_log) {
      EXPECT_EQ(log, reference.out);
    } else {
      EXPECT_LT(log.size(), reference.out.size());
      EXPECT_EQ(log, reference.out.substr(0, log.size())) << "the log ends at the fault";
    }
  }
  if (!row.held_log.empty()) {
    EXPECT_EQ(ReadFileText(dir + "/held.txt"), row.held_log);
  }
}

INSTANTIATE_TEST_SUITE_P(rows, hostile_input_test, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<hostile_row>& param_info) {
                           std::string name;
                           for (const char* c = param_info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
