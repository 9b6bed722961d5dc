// The hostile-input table: inputs a careless script or a hostile user may
// give, each run against the real binary with a time limit. Every row names
// the exit status and the message it must end with; none may crash or hang.
// The command lines that the option walk refuses are in
// bad_command_line_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

// Sanitizer builds run several times slower; no row comes near this.
constexpr int TIME_LIMIT_SECONDS = 60;

// The code that rows use when the fault lies elsewhere, in an option, a graph file or a stream, so
// that the code file itself gives no reason to stop.
const std::string CODE = REGULAR_3_6_GF4_CODE;
// The tail of the summary header for rate 1/2 over GF(4), as Gf4GaussianHeader spells it. A row
// with -r0 that ends with this text shows that the header was completed with the threshold 3 and
// that nothing followed it. Rows that expect RULE alone check only that the report ends with the
// closing line, whatever the threshold.
const std::string HEADER_END = "(absolute value) = 3\n" + RULE;
// Three stalling runs: far more than the 4096 bytes that standard output
// buffers, so it is written, and can fail, in the middle of the runs.
const std::vector<std::string> BIG_OUTPUT = {"", "-2", "-b60", "-i400", "-r3", "-s6"};
// Repeatable runs of a small graph, four decoded at a time, written in order.
const std::vector<std::string> BIG_OUTPUT_SIDE_BY_SIDE = {"",     "-2",  "-b60", "-i400",
                                                          "-r40", "-s6", "-d",   "-t4"};

// Where the expected message must stand at the end.
enum class place {
  // The two copies must agree byte for byte, and standard error must equal the row's `err`, which
  // is empty unless the row sets it.
  report,  // standard output and the log file results.txt
  // Standard error is compared with `err` here too, but the log is left unchecked, as these rows
  // either name another log or are refused without one.
  out,     // standard output only
  // The message must be the whole stream and not just its end, and the row's `err` is not looked
  // at.
  err,     // all of standard error
  // An empty message makes no demand of its own; the comparison chosen by `reference` then decides
  // what the log must hold.
  log,     // the log file results.txt (standard output is not captured)
};

// What the log must be next to the output of the same run with standard
// output captured.
enum class against {
  // This value also keeps the row on the plain build and saves the second run.
  nothing,
  whole_log,   // the same text
  // Proper means shorter than the full output, so a log that holds the whole report fails the row.
  // An empty log passes, which is what a pipe broken at the first line leaves.
  log_prefix,  // a proper beginning of it: the run ended at a fault
};

// Something a row keeps alive while its run lasts (a held lock, a writer).
using holder = std::shared_ptr<void>;

// One input and everything its run must leave behind. The rows name their fields with designated
// initialisers, which C++ requires in declaration order, so moving a field here means reordering
// the rows that set it. Fields with a default may be left out, and a new field needs one unless
// every row is to set it.
struct hostile_row {
  const char* name;
  // Written for every row, even when it is empty or when the command line names another code file.
  std::string code;                    // written to code.txt
  std::string graph = "";              // written to graph.txt when not empty
  // Must hold at least one element, because the test looks at the first without checking the size.
  // Only the first may be "" as a short form; an empty string further on is passed to the program
  // as it is.
  std::vector<std::string> arguments;  // "" as the first: code.txt
  int status;                          // exit status; -1 with `signal`
  place where;
  std::string message;   // the text the stream ends with
  std::string err = "";  // all of standard error when `where` is not err
  stream_mode out = stream_mode::captured;
  std::string out_path = "";
  // Compared for every row, so the default 0 is itself a check: a run that a signal ends fails the
  // row even if it printed the right message.
  int signal = 0;                     // the signal expected to end the run
  // A row that sets this is skipped in AddressSanitizer builds.
  long long address_space_bytes = 0;  // RLIMIT_AS of the run; 0: none
  // Called with the run directory after the row's files are written and just before the run. The
  // result is let go as soon as the run has ended, before the checks read any file. It may return
  // null when there is nothing to release, as MakeFifo does.
  std::function<holder(const std::string& dir)> during = nullptr;
  // Goes with HoldLog and must repeat the text that HoldLog writes; it shows that a refused run
  // did not truncate a file that another holds.
  std::string held_log = "";  // held.txt must still read so afterwards
  // A file written with KEPT_TEXT before the run that must still read so
  // afterwards.
  std::string kept_file = "";
  // Compare the log with a normal run's output; both runs then use the
  // fixed-clock build, so their texts agree byte for byte.
  against reference = against::nothing;
};

// Unlike anything a graph file starts with, so a graph written over it, or a file cut to nothing,
// shows at once.
const std::string KEPT_TEXT = "precious\n";

// Used for codes of many lines: "l 3 0.001\n" has 10 bytes, so a million copies make 10,000,000.
std::string Repeat(const std::string& text, int count) {
  std::string all;
  // Reserving once avoids growing the string again and again. `count` must not be negative: it is
  // converted to an unsigned size here, and the product would be far too large to reserve.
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
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  unsigned state = 12345;
  for (int i = 0; i < 65536; ++i) {
    // Unsigned arithmetic wraps without undefined behaviour, which the generator depends on; the
    // same step on a signed int would overflow.
    state = state * 1103515245u + 12345u;
    // The remainder is 0 to 254, so adding 1 keeps NUL out. With a 32-bit unsigned the first state
    // is 3554416254; shifted by 16 it is 54236, the remainder by 255 is 176, and the first byte is
    // 177.
    const char c = static_cast<char>(1 + (state >> 16) % 255);
    // A line end becomes a tab, or the garbage would fall apart into several lines, each read on
    // its own.
    bytes += c == '\n' ? '\t' : c;
  }
  return bytes;
}

// The token stands where the first degree belongs. The row expects its first 100 digits and "..."
// in the message, so the fault is reported without repeating all 100,000 characters.
std::string LongToken() {
  return "l " + std::string(100000, '7') + " 1\nm 4 -3 -1 1 3\n";
}

// The mapping is complete, seven levels for q = 7, so that the field size is the only thing left
// to refuse.
std::string GF7() {
  return "l 3 1\nr 6 1\nm 7 0 1 2 3 4 5 6\n";
}

// Follows "q = 7 " in that row's message. The row for the binary image of a prime field spells the
// same sentence out for q = 3, so a change of wording has to be made in both places. The sizes are
// the powers of two from 2^1 to 2^12.
const std::string DECODE_FIELDS =
    "does not decode; the field sizes that decode are 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, "
    "2048 "
    "and 4096\n";

// Holds an exclusive flock on dir/held.txt, as a running nbldpc does.
holder HoldLog(const std::string& dir) {
  // The file has to exist first, since the open below does not ask for it to be created. The text
  // is what the rows give as `held_log`.
  WriteFileText(dir + "/held.txt", "log of a run in progress\n");
  const int fd = open((dir + "/held.txt").c_str(), O_WRONLY);
  // LOCK_NB makes a lock that is already taken fail at once instead of blocking the test. The lock
  // belongs to this open of the file, so a program that opens held.txt for itself meets it as a
  // stranger's.
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ADD_FAILURE() << "cannot lock held.txt";
  }
  // A shared_ptr may own a null pointer and still run its deleter when the last copy goes. Closing
  // the descriptor there ends the lock, so the lock lasts exactly as long as the holder. The
  // pointer itself is null, so testing the holder says nothing about whether a lock is held.
  return holder(nullptr, [fd](void*) { close(fd); });
}

// Makes dir/fifo and writes `text` into it from a thread until read.
holder FeedFifo(const std::string& dir, const std::string& text) {
  const std::string path = dir + "/fifo";
  // Made before the thread starts and before the run, so both find the FIFO in place.
  if (mkfifo(path.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo failed";
  }
  // A std::thread cannot be copied, so a shared pointer carries it into the deleter below. The
  // path and the text are captured by value because the thread goes on after this function has
  // returned.
  auto writer = std::make_shared<std::thread>([path, text] {
    // Non-blocking until a reader has it open, so a run that never opens the
    // FIFO cannot leave this thread waiting for ever.
    int fd = -1;
    // 60 * 100 tries with 10 ms between them add up to about 60 seconds, the time limit of the run
    // itself, so the writer does not give up while a slow run may still open the FIFO.
    for (int tries = 0; fd < 0 && tries < TIME_LIMIT_SECONDS * 100; ++tries) {
      // With O_NONBLOCK, opening a FIFO for writing fails while no reader has it open; without the
      // flag the call would block instead.
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) {
        usleep(10000);
      }
    }
    if (fd >= 0) {
      // Clears O_NONBLOCK again, so that the write waits for room in the pipe instead of stopping
      // short when it is full.
      fcntl(fd, F_SETFL, 0);
      ssize_t ignored = write(fd, text.data(), text.size());
      (void)ignored;
      // Closing the only writing end gives the reader its end of file; until then the run would
      // wait for more of the code.
      close(fd);
    }
  });
  // The join has to happen before the thread object is destroyed, as destroying a joinable
  // std::thread ends the whole process. If the run never opened the FIFO, the join waits until the
  // tries are used up.
  return holder(nullptr, [writer](void*) { writer->join(); });
}

// Makes dir/fifo, which no process opens for reading.
holder MakeFifo(const std::string& dir) {
  if (mkfifo((dir + "/fifo").c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo failed";
  }
  // Nothing needs to stay alive: the FIFO is an entry in the run directory and is removed with it.
  return nullptr;
}

// Makes dir/link, a symbolic link to dir/log.txt, which does not exist.
holder LinkToMissingLog(const std::string& dir) {
  // The target is relative and so is looked up beside the link. The row's -wlink and -olog.txt
  // therefore lead to one file, although the two names differ and the file does not exist when the
  // run starts.
  if (symlink("log.txt", (dir + "/link").c_str()) != 0) {
    ADD_FAILURE() << "symlink failed";
  }
  return nullptr;
}

// The names in `dir` that a graph file's temporary file would have.
std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Looks for the marker anywhere in the name, whatever stands before or after it. Only the
    // directory itself is listed, not what lies below it.
    if (name.find(".nbldpc-") != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

// The rates and counts in the messages can be worked out from the rows. Degrees 3 and 3 give the
// rate 1 - 3/3 = 0, and degrees 3 and 2 give 1 - 3/2 = -0.5, as do 3 checks on 2 variables. Two
// check rows of four index and label pairs take 2 * 4 * 2 = 16 tokens, so the graph with one token
// too many has 17.
std::vector<hostile_row> Rows() {
  // Built from a count because a string made from a literal of NULs would end at the first one and
  // be empty.
  const std::string nul(3, '\0');
  // A new row needs a name that stays unique once its punctuation has become underscores. A row
  // that compares with a reference run must do without `graph` and `during`, since the second run
  // gets neither.
  return {
      {.name = "binary garbage",
       .code = BinaryGarbage(),
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "mapping not defined\n"},
      {.name = "NUL bytes only",
       .code = std::string(4096, '\0'),
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "mapping not defined\n"},
      {.name = "NUL bytes after the numbers",
       .code = "l 3 1.0" + nul + "\nr 6 1.0" + nul + "\nm 4 -3 -1 1 3\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END},
      {.name = "CR-only line ends are one line",
       .code = "l 3 1.0\rr 6 1.0\rm 4 -3 -1 1 3\r",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "mapping not defined\n"},
      {.name = "a 10 MB line",
       .code = "#" + std::string(10 << 20, 'm') + "\n" + CODE,
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END},
      {.name = "a million lines",
       .code = Repeat("#\n", 1000000) + CODE,
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END},
      {.name = "a million l lines",
       .code = Repeat("l 3 0.001\n", 1000000) + CODE,
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "LDPC_Code::GetFromFile: MAX_LAMBDAS exceeded\n"},
      {.name = "a token of 10^5 characters",
       .code = LongToken(),
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "ReadInteger: number token longer than 99 characters: " + std::string(100, '7') +
                  "...\n"},
      {.name = "weight 1e400",
       .code = "l 3 1e400\nr 6 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message =
           "bipartite_graph::Generate: lambda weight inf at entry 0 is negative or not finite\n"},
      {.name = "level 1e400",
       .code = "l 3 1\nr 6 1\nm 4 -3 -1 1 1e400\n",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "AWGN_Channel::ProcessMapping: mapping levels are not finite\n"},
      {.name = "levels 1e-170 are not all zero",
       .code = "l 3 1\nr 6 1\nm 4 -3e-170 -1e-170 1e-170 3e-170\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END},
      {.name = "levels 1e200 are finite",
       .code = "l 3 1\nr 6 1\nm 4 -3e200 -1e200 1e200 3e200\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END},
      {.name = "weight and level -0",
       .code = "l 3 1\nl 2 -0\nr 6 1\nm 4 -0 -1 1 3\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END},
      // nan and inf hold no digit, so the scanner passes over them.
      {.name = "weight nan is no number",
       .code = "l 3 nan 1\nr 6 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END},
      {.name = "level inf is no number",
       .code = "l 3 1\nr 6 1\nm 2 inf -1 1\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = RULE},
      // "-inf" is the token "-", whose value is 0.
      {.name = "weight inf is no number",
       .code = "l 3 inf 1\nr 6 -inf 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = RULE},
      {.name = "level nan is no number",
       .code = "l 3 1\nr 6 1\nm 2 nan -1 1\n",
       .arguments = {"", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = RULE},
      {.name = "q = 0",
       .code = "l 3 1\nm 0\n",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "q below 2 in mapping:GetFromFile (q = 0)\n"},
      {.name = "q = 1",
       .code = "l 3 1\nm 1 0\n",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "q below 2 in mapping:GetFromFile (q = 1)\n"},
      {.name = "q = 2 decodes",
       .code = "l 3 1\nr 6 1\nm 2 -1 1\n",
       .arguments = {"", "8", "-b200", "-i50", "-r1", "-s1"},
       .status = 0,
       .where = place::report,
       .message = ": Rightbound SER = 0.0000000000, "},
      {.name = "q = 7",
       .code = GF7(),
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "LDPC_Code::GetFromFile: q = 7 " + DECODE_FIELDS},
      {.name = "q = -5",
       .code = "l 3 1\nm -5 0 1\n",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message = "q below 2 in mapping:GetFromFile (q = -5)\n"},
      {.name = "degree 0",
       .code = "l 0 1\nr 6 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message =
           "bipartite_graph::Generate: lambda degree 0 at entry 0 is not a positive integer\n"},
      {.name = "degree -1",
       .code = "l 3 0.5\nl -1 0.5\nr 6 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "0"},
       .status = 1,
       .where = place::report,
       .message =
           "bipartite_graph::Generate: lambda degree -1 at entry 1 is not a positive integer\n"},
      {.name = "degree 2000000000",
       .code = "l 2000000000 1\nr 2000000000 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "0", "-r1"},
       .status = 1,
       .where = place::report,
       .message = "Error allocating memory\n"},
      {.name = "-b0",
       .code = CODE,
       .arguments = {"", "0", "-b0"},
       .status = 1,
       .where = place::report,
       .message = "bipartite_graph::Generate: block length 0 is below 1\n"},
      // The first of the runs decoded side by side ends the process, the
      // others' faults unwritten.
      {.name = "-b0, runs side by side",
       .code = CODE,
       .arguments = {"", "0", "-b0", "-d", "-t4", "-r9"},
       .status = 1,
       .where = place::report,
       .message = "bipartite_graph::Generate: block length 0 is below 1\n"},
      {.name = "-b-1",
       .code = CODE,
       .arguments = {"", "0", "-b-1"},
       .status = 1,
       .where = place::report,
       .message = "bipartite_graph::Generate: block length -1 is below 1\n"},
      {.name = "-b2147483647",
       .code = CODE,
       .arguments = {"", "0", "-b2147483647"},
       .status = 1,
       .where = place::report,
       .message = "Error allocating memory\n"},
      {.name = "-i-1",
       .code = CODE,
       .arguments = {"", "0", "-i-1", "-b60", "-r1"},
       .status = 0,
       .where = place::report,
       .message = "Done\nInitial symbol error rate = "},
      {.name = "-r-1",
       .code = CODE,
       .arguments = {"", "0", "-r-1"},
       .status = 0,
       .where = place::report,
       .message = RULE},
      {.name = "/dev/null as the code file",
       .code = "",
       .arguments = {"/dev/null", "0"},
       .status = 1,
       .where = place::report,
       .message = "mapping not defined\n"},
      {.name = "/dev/zero as the code file",
       .code = "",
       .arguments = {"/dev/zero", "0"},
       .status = 1,
       .where = place::report,
       .message = "Code file /dev/zero is larger than the limit of 268435456 bytes\n"},
      {.name = "a directory as the code file",
       .code = "",
       .arguments = {".", "0"},
       .status = 1,
       .where = place::report,
       .message = "Error opening file .\n"},
      {.name = "a FIFO as the code file",
       .code = "",
       .arguments = {"fifo", "0", "-r0"},
       .status = 0,
       .where = place::report,
       .message = HEADER_END,
       .during = [](const std::string& dir) { return FeedFifo(dir, CODE); }},
      {.name = "a log name that is a directory",
       .code = CODE,
       .arguments = {"", "0", "-o."},
       .status = 1,
       .where = place::out,
       .message = NO_LOG,
       .err = "Cannot open the log file .: Is a directory\n"},
      {.name = "a log in a missing directory",
       .code = CODE,
       .arguments = {"", "0", "-onowhere/log.txt"},
       .status = 1,
       .where = place::out,
       .message = NO_LOG,
       .err = "Cannot open the log file nowhere/log.txt: No such file or directory\n"},
      {.name = "a log held by another run",
       .code = CODE,
       .arguments = {"", "0", "-r0", "-oheld.txt"},
       .status = 1,
       .where = place::err,
       .message = "Cannot lock the log file held.txt: another run is writing to it\n",
       .during = HoldLog,
       .held_log = "log of a run in progress\n"},
      {.name = "stdout closed",
       .code = CODE,
       .arguments = BIG_OUTPUT,
       .status = 0,
       .where = place::log,
       .message = "",
       .out = stream_mode::closed,
       .reference = against::whole_log},
      {.name = "stdout on /dev/full, mid-run",
       .code = CODE,
       .arguments = BIG_OUTPUT,
       .status = 1,
       .where = place::err,
       .message = "Reportbuf::overflow: error writing standard output\n",
       .out = stream_mode::file,
       .out_path = "/dev/full",
       .reference = against::log_prefix},
      {.name = "a broken pipe, mid-run",
       .code = CODE,
       .arguments = BIG_OUTPUT,
       .status = -1,
       .where = place::log,
       .message = "",
       .out = stream_mode::broken_pipe,
       .signal = SIGPIPE,
       .reference = against::log_prefix},
      {.name = "stdout on /dev/full, runs side by side",
       .code = CODE,
       .arguments = BIG_OUTPUT_SIDE_BY_SIDE,
       .status = 1,
       .where = place::err,
       .message = "Reportbuf::overflow: error writing standard output\n",
       .out = stream_mode::file,
       .out_path = "/dev/full",
       .reference = against::log_prefix},
      {.name = "a broken pipe, runs side by side",
       .code = CODE,
       .arguments = BIG_OUTPUT_SIDE_BY_SIDE,
       .status = -1,
       .where = place::log,
       .message = "",
       .out = stream_mode::broken_pipe,
       .signal = SIGPIPE,
       .reference = against::log_prefix},
      {.name = "stdout on /dev/full",
       .code = CODE,
       .arguments = {"", "0", "-r0"},
       .status = 1,
       .where = place::err,
       .message = "Reportbuf::overflow: error writing standard output\n",
       .out = stream_mode::file,
       .out_path = "/dev/full"},
      // Standard output takes each line at its end, before the log does, so
      // the pipe breaks at the first line and the log holds none of it.
      {.name = "a broken pipe",
       .code = CODE,
       .arguments = {"", "0", "-r0"},
       .status = -1,
       .where = place::log,
       .message = "",
       .out = stream_mode::broken_pipe,
       .signal = SIGPIPE,
       .reference = against::log_prefix},
      // The binary-image channel: the code file's reader refuses fields that
      // do not decode and negative rates before any channel is made; the
      // channel itself refuses rate 0 and a noise of 0 or infinity.
      {.name = "binary image of a prime field",
       .code = "l 3 1\nr 6 1\nm 3 -1 0 1\n",
       .arguments = {"", "1", "-cI"},
       .status = 1,
       .where = place::report,
       .message = "LDPC_Code::GetFromFile: q = 3 does not decode; the field sizes that decode "
                  "are 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 and 4096\n"},
      {.name = "binary image of rate 0",
       .code = "l 3 1\nr 3 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "1", "-cI"},
       .status = 1,
       .where = place::report,
       .message = "Binary image channel: the code's rate 0 gives no information bits, so Eb/N0 "
                  "has no meaning\n"},
      {.name = "binary image of a negative rate",
       .code = "l 3 1\nr 2 1\nm 4 -3 -1 1 3\n",
       .arguments = {"", "1", "-cI"},
       .status = 1,
       .where = place::report,
       .message = "LDPC_Code::GetFromFile: design rate -0.5 is below 0\n"},
      {.name = "binary image Eb/N0 too high",
       .code = CODE,
       .arguments = {"", "1e6", "-cI"},
       .status = 1,
       .where = place::report,
       .message = "Binary image channel: Eb/N0 of 1e6 dB gives the noise sigma 0\n"},
      {.name = "binary image Eb/N0 too low",
       .code = CODE,
       .arguments = {"", "-1e6", "-cI"},
       .status = 1,
       .where = place::report,
       .message = "Binary image channel: Eb/N0 of -1e6 dB gives the noise sigma inf\n"},
      {.name = "binary image Eb/N0 not finite",
       .code = CODE,
       .arguments = {"", "nan", "-cI"},
       .status = 1,
       .where = place::report,
       .message = "Invalid channel parameter: nan is not finite\n"},
      {.name = "lowercase binary image letter",
       .code = CODE,
       .arguments = {"", "1", "-ci"},
       .status = 1,
       .where = place::report,
       .message = "Invalid channel selection\n"},
      // Graph files of -a: each refused before the header, naming the fault.
      {.name = "graph token that is not an integer",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 x\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: line 2: \"x\" (the degree of variable node 4) is not an "
                  "integer\n"},
      {.name = "graph of a field that does not decode",
       .code = CODE,
       .graph = "4 2 5\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: line 1: q is 5, which does not decode (2, 4, 8, 16, 32, "
                  "64, 128, 256, 512, 1024, 2048 or 4096)\n"},
      {.name = "graph row short of its degree",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 2\n4 4\n1 1 2 2 3 3 4 1\n1 3 2 1 3 2 4\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: the file ends before the label of check row 2, pair 4\n"},
      {.name = "graph index out of range",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 2\n4 4\n1 1 2 2 3 3 9 1\n1 3 2 1 3 2 4 2\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: line 4: the variable index of check row 1, pair 4 is 9, "
                  "out of range (1 to 4)\n"},
      {.name = "graph label zero",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 2\n4 4\n1 1 2 2 3 3 4 0\n1 3 2 1 3 2 4 2\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: line 4: the label of check row 1, pair 4 is 0, out of "
                  "range (1 to 3)\n"},
      {.name = "graph tokens left over",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 2\n4 4\n1 1 2 2 3 3 4 1\n1 3 2 1 3 2 4 2 7\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: the rows hold 17 tokens, but the check rows alone take 16 "
                  "and the variable rows with the check rows 32\n"},
      {.name = "graph degree sums unequal",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 2\n4 3\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message =
           "Graph file graph.txt: the variable degrees add up to 8, the check degrees to 7\n"},
      {.name = "graph with more checks than variables",
       .code = CODE,
       .graph = "2 3 4\n3 3\n2 2 2\n1 1 2 1\n1 2 2 2\n1 3 2 3\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: design rate -0.5 is below 0 (M = 3 check nodes, N = 2 "
                  "variable nodes)\n"},
      {.name = "graph over another field than the code file",
       .code = CODE,
       .graph = "4 2 16\n2 2 2 2\n4 4\n1 1 2 2 3 3 4 1\n1 3 2 1 3 2 4 2\n",
       .arguments = {"", "3", "-agraph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Graph file graph.txt: q = 16 differs from q = 4 of the code file code.txt\n"},
      {.name = "graph file missing",
       .code = CODE,
       .arguments = {"", "3", "-anone.txt"},
       .status = 1,
       .where = place::report,
       .message = "Cannot open the graph file none.txt: No such file or directory\n"},
      {.name = "graph file endless",
       .code = CODE,
       .arguments = {"", "3", "-a/dev/zero"},
       .status = 1,
       .where = place::report,
       .message = "Graph file /dev/zero: the file is larger than 256 MiB\n"},
      {.name = "written graph over the graph read",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 2\n4 4\n1 1 2 2 3 3 4 1\n1 3 2 1 3 2 4 2\n",
       .arguments = {"", "3", "-agraph.txt", "-wgraph.txt"},
       .status = 1,
       .where = place::out,
       .message = "Invalid graph file name: graph.txt is the graph file\n"},
      {.name = "written graph over the code file",
       .code = CODE,
       .arguments = {"", "3", "-wcode.txt"},
       .status = 1,
       .where = place::out,
       .message = "Invalid graph file name: code.txt is the code file\n"},
      {.name = "written graph over the log",
       .code = CODE,
       .arguments = {"", "3", "-wlog.txt", "-olog.txt"},
       .status = 1,
       .where = place::out,
       .message = "Invalid graph file name: log.txt is the log file\n"},
      {.name = "written graph over the log under another spelling",
       .code = CODE,
       .arguments = {"", "3", "-b60", "-i2", "-r1", "-w./log.txt", "-olog.txt"},
       .status = 1,
       .where = place::out,
       .message = "Invalid graph file name: ./log.txt is the log file\n"},
      {.name = "written graph through a link to the log",
       .code = CODE,
       .arguments = {"", "3", "-b60", "-i2", "-r1", "-wlink", "-olog.txt"},
       .status = 1,
       .where = place::out,
       .message = "Invalid graph file name: link is the log file\n",
       .during = LinkToMissingLog},
      {.name = "written graph over a log held by another run",
       .code = CODE,
       .arguments = {"", "3", "-b60", "-i2", "-r1", "-wheld.txt"},
       .status = 1,
       .where = place::report,
       .message = "Cannot lock the graph file held.txt: another run is writing to it\n",
       .during = HoldLog,
       .held_log = "log of a run in progress\n"},
      {.name = "written graph into a FIFO without a reader",
       .code = CODE,
       .arguments = {"", "3", "-b60", "-i2", "-r1", "-wfifo"},
       .status = 1,
       .where = place::report,
       .message = "Cannot create the graph file fifo: no process has the FIFO open for reading\n",
       .during = MakeFifo},
      {.name = "log into a FIFO without a reader",
       .code = CODE,
       .arguments = {"", "3", "-r0", "-ofifo"},
       .status = 1,
       .where = place::err,
       .message = "Cannot open the log file fifo: no process has the FIFO open for reading\n",
       .during = MakeFifo},
      {.name = "log over a missing code file under another spelling",
       .code = CODE,
       .arguments = {"missing.txt", "3", "-o./missing.txt"},
       .status = 1,
       .where = place::out,
       .message = "Invalid log file name: ./missing.txt is the code file\n"},
      // A run that fails before its first graph leaves the file -w names as
      // it was.
      {.name = "written graph kept at -b0",
       .code = CODE,
       .arguments = {"", "7", "-b0", "-r1", "-wkeep.g"},
       .status = 1,
       .where = place::report,
       .message = "bipartite_graph::Generate: block length 0 is below 1\n",
       .kept_file = "keep.g"},
      {.name = "written graph kept at -b-5",
       .code = CODE,
       .arguments = {"", "7", "-b-5", "-r1", "-wkeep.g"},
       .status = 1,
       .where = place::report,
       .message = "bipartite_graph::Generate: block length -5 is below 1\n",
       .kept_file = "keep.g"},
      {.name = "written graph kept when memory runs out",
       .code = CODE,
       .arguments = {"", "0", "-b2000000", "-r1", "-wkeep.g"},
       .status = 1,
       .where = place::report,
       .message = "Error allocating memory\n",
       .address_space_bytes = 512ll << 20,
       .kept_file = "keep.g"},
      {.name = "written graph in a missing directory",
       .code = CODE,
       .arguments = {"", "3", "-wmissing/graph.txt"},
       .status = 1,
       .where = place::report,
       .message = "Cannot create the graph file missing/graph.txt: No such file or directory\n"},
      {.name = "log over the graph read",
       .code = CODE,
       .graph = "4 2 4\n2 2 2 2\n4 4\n1 1 2 2 3 3 4 1\n1 3 2 1 3 2 4 2\n",
       .arguments = {"", "3", "-agraph.txt", "-ograph.txt"},
       .status = 1,
       .where = place::out,
       .message = "Invalid log file name: graph.txt is the graph file\n"},
      // 2,000,000 symbols need some 6 GB of graph.
      {.name = "ulimit -v too small for the block length",
       .code = CODE,
       .arguments = {"", "0", "-b2000000", "-r1"},
       .status = 1,
       .where = place::report,
       .message = "Error allocating memory\n",
       .address_space_bytes = 512ll << 20},
  };
}

// The macro tells how this test itself was compiled, so the answer is fixed for the whole test
// binary. It covers AddressSanitizer only, whose shadow memory is what collides with a limit on
// address space.
bool UnderSanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// Holds no state; it only ties the row type to the test. Each row becomes a test of its own, so an
// ASSERT that fails in one does not keep the others from running.
class hostile_input_test : public testing::TestWithParam<hostile_row> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// hostile_row. Without it a failure would print the row as raw bytes instead of its name.
void PrintTo(const hostile_row& row, std::ostream* os) {
  *os << row.name;
}

// Lays out the files, runs the program once while the row's holder is alive, then checks how it
// ended, what the streams say, the log against a reference run, and last the files that must not
// have changed.
TEST_P(hostile_input_test, ends_with_its_message_and_status) {
  const hostile_row& row = GetParam();
  if (row.address_space_bytes > 0 && UnderSanitizers()) {
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit leaves";
  }
  const run_directory dir;
  dir.Write("code.txt", row.code);
  if (!row.graph.empty()) {
    dir.Write("graph.txt", row.graph);
  }
  if (!row.kept_file.empty()) {
    dir.Write(row.kept_file, KEPT_TEXT);
  }
  // A copy, because the row is const and shared; the reference run below uses the same finished
  // list.
  std::vector<std::string> arguments = row.arguments;
  if (arguments[0].empty()) {
    arguments[0] = "code.txt";
  }
  run_options options;
  options.timeout_seconds = TIME_LIMIT_SECONDS;
  options.out = row.out;
  options.out_path = row.out_path;
  options.address_space_bytes = row.address_space_bytes;
  // Two runs can agree byte for byte only if the time they print is the same, so the row's own run
  // has to use the fixed clock as well, not just the reference.
  const bool fixed_clock = row.reference != against::nothing;
  const build binary = fixed_clock ? build::fixed_clock : build::plain;
  // Declared outside the block so that it outlives the holder.
  process_result result;
  {
    // An empty std::function must not be called, hence the test. The block ends right after the
    // run, which unlocks held.txt or joins the FIFO's writer before any check below reads the
    // directory.
    const holder kept = row.during ? row.during(dir.path()) : nullptr;
    result = dir.Run(arguments, binary, options);
  }
  // Fatal, because the streams and the log of a run that was cut off would only add misleading
  // failures.
  ASSERT_FALSE(result.timed_out) << "no answer within " << TIME_LIMIT_SECONDS << " s";
  EXPECT_EQ(result.term_signal, row.signal);
  EXPECT_EQ(result.exit_status, row.status);
  // Reads as "" when the run made no results.txt, so a row with place::report also fails if the
  // log is missing while standard output has text.
  const std::string log = dir.Read(DEFAULT_LOG);
  switch (row.where) {
    case place::report:
      // A message without a line end needs to stand only in the last line. That is how the q = 2
      // row accepts any iteration number before ": Rightbound SER = 0.0000000000, " and any text
      // after it on that line.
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
    const run_directory reference_dir;
    reference_dir.Write("code.txt", row.code);
    // Default options, so standard output is captured and nothing disturbs the run. The fresh
    // directory keeps its results.txt apart from the log under test.
    const process_result reference = reference_dir.Run(arguments, binary);
    // The output is a yardstick only if this run went through to its end.
    ASSERT_EQ(reference.exit_status, 0);
    if (row.reference == against::whole_log) {
      EXPECT_EQ(log, reference.out);
    } else {
      // Checked apart from the text, since a complete log would also pass the comparison of
      // beginnings below.
      EXPECT_LT(log.size(), reference.out.size());
      EXPECT_EQ(log, reference.out.substr(0, log.size())) << "the log ends at the fault";
    }
  }
  // Rows that leave the field empty have no held.txt to look at.
  if (!row.held_log.empty()) {
    EXPECT_EQ(dir.Read("held.txt"), row.held_log);
  }
  if (!row.kept_file.empty()) {
    EXPECT_EQ(dir.Read(row.kept_file), KEPT_TEXT);
  }
  // Holds for every row, whether the run succeeded, was refused or was ended by a signal: no
  // temporary file may stay behind in the run directory.
  EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
}

// The last argument turns a row's name into a test name, which may hold only letters, digits and
// underscores and must be unique. "q = 7" becomes "q___7", and "-b-1" becomes "_b_1".
INSTANTIATE_TEST_SUITE_P(rows, hostile_input_test, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<hostile_row>& param_info) {
                           std::string name;
                           for (const char* c = param_info.param.name; *c != '\0'; ++c) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
