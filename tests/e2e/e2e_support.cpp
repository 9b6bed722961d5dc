// The end-to-end test support: paths, run directories, runs and the checks
// of what a run wrote.
#include "tests/e2e/e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Each directory comes from a macro set by the build. These strings are filled during start-up, so
// a path function must not be called from another source file's static initialisers, where they
// may still be empty.
const std::string EXAMPLES = NBLDPC_EXAMPLES_DIR;
const std::string GOLDEN = NBLDPC_GOLDEN_DIR;

}  // namespace

const std::string& BinaryPath(build binary) {
  // Local statics are built on the first call and live until the program ends, so the returned
  // reference stays valid for callers that keep it.
  static const std::string plain = NBLDPC_BINARY;
  static const std::string fixed_clock = NBLDPC_FIXED_CLOCK_BINARY;
  static const std::string portable_fixed_clock = NBLDPC_PORTABLE_FIXED_CLOCK_BINARY;
  static const std::string density_evolution = NBLDPC_DE_BINARY;
  switch (binary) {
    case build::density_evolution:
      return density_evolution;
    case build::fixed_clock:
      return fixed_clock;
    case build::portable_fixed_clock:
      return portable_fixed_clock;
    case build::plain:
      break;
  }
  return plain;
}

const char* BuildName(build binary) {
  switch (binary) {
    case build::fixed_clock:
      return "fixed clock";
    case build::portable_fixed_clock:
      return "portable kernels, fixed clock";
    case build::density_evolution:
      return "nbldpc-de";
    case build::plain:
      break;
  }
  return "nbldpc";
}

std::string ExamplePath(const std::string& file_name) {
  return EXAMPLES + "/" + file_name;
}

std::string ExampleText(const std::string& file_name) {
  return ReadFileText(ExamplePath(file_name));
}

std::string GoldenPath(const std::string& name) {
  return GOLDEN + "/" + name + ".out";
}

std::string Gf4GaussianHeader(const std::string& iterations, const std::string& block_length,
                              const std::string& seed, const std::string& lines_after_seed) {
  // The figures belong together: a bit rate of 1 needs 0.5 * log2(1 + SNR) = 1, so SNR = 3, or
  // 4.77121 dB. At 0 dB the same formula gives 0.5 bits, which is 0.25 symbols of GF(4).
  return RULE + "Symbol Rate = 0.5 Bit Rate = 1 Iterations = " + iterations +
         "\nSum Lambda = 1 Sum Rhos = 1 Block length = " + block_length +
         " Channel = G\nSeed = " + seed + "\n" + lines_after_seed +
         "SNR(dB) = 0 SNR = 1 Noise Sigma = 1"
         "\nCapacity at SNR (symbols per channel use) = 0.25"
         "\nCapacity at SNR (bits per channel use) = 0.5"
         "\nMinimum SNR for rate (dB) = 4.77121 (absolute value) = 3\n" +
         RULE;
}

std::vector<std::string> Concat(std::vector<std::string> first,
                                const std::vector<std::string>& more) {
  // `first` is a copy of its own, so the caller's base command line can be reused for the next
  // run, and passing one vector as both arguments works.
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

process_result RunIn(const std::string& directory, const std::vector<std::string>& arguments,
                     build binary, run_options options) {
  // `options` came by value, so filling in the name leaves the caller's object as it was.
  if (options.program_name.empty()) {
    options.program_name = "nbldpc";
  }
  return RunProcess(BinaryPath(binary), arguments, directory, options);
}

void run_directory::Write(const std::string& name, const std::string& text) const {
  WriteFileText(Path(name), text);
}

std::string run_directory::Read(const std::string& name) const {
  return ReadFileText(Path(name));
}

bool run_directory::Has(const std::string& name) const {
  return FileExists(Path(name));
}

void run_directory::Remove(const std::string& name) const {
  // The order matters: unlink takes files and links, a missing name (ENOENT) counts as done, and
  // only another error leads to rmdir. A directory that still has entries fails both and is
  // reported.
  if (unlink(Path(name).c_str()) != 0 && errno != ENOENT && rmdir(Path(name).c_str()) != 0) {
    ADD_FAILURE() << "cannot remove " << name;
  }
}

void run_directory::MakeDirectory(const std::string& name, int mode) const {
  // The process's umask still takes bits away from `mode`.
  if (mkdir(Path(name).c_str(), static_cast<mode_t>(mode)) != 0) {
    ADD_FAILURE() << "cannot make the directory " << name;
  }
}

void ExpectOutput(const process_result& result, int status, const std::string& out,
                  const std::string& err) {
  EXPECT_EQ(result.exit_status, status) << "standard error: " << Tail(result.err);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, err);
}

void ExpectReport(const run_directory& dir, const process_result& result, int status,
                  const std::string& text, const std::string& log_name) {
  ExpectOutput(result, status, text);
  EXPECT_EQ(dir.Read(log_name), text) << "the log file " << log_name;
}

void ExpectReportEndingWith(const run_directory& dir, const process_result& result, int status,
                            const std::string& message, const std::string& err) {
  EXPECT_EQ(result.exit_status, status) << "standard error: " << Tail(result.err);
  EXPECT_TRUE(EndsWithMessage(result.out, message)) << Tail(result.out);
  // The log is compared with the output itself, not with `message`, so a difference anywhere
  // before the ending shows too.
  EXPECT_EQ(dir.Read(DEFAULT_LOG), result.out) << "the log file";
  EXPECT_EQ(result.err, err);
}

void ExpectCleanReport(const run_directory& dir, const process_result& result) {
  EXPECT_EQ(result.exit_status, 0) << Tail(result.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.Read(DEFAULT_LOG), result.out) << "the log file";
}

std::string RunCleanReport(const run_directory& dir, const std::vector<std::string>& arguments,
                           build binary) {
  const process_result result = dir.Run(arguments, binary);
  ExpectCleanReport(dir, result);
  return result.out;
}

void ExpectCleanErrorReport(const process_result& result) {
  EXPECT_EQ(result.exit_status, 0) << Tail(result.err);
  EXPECT_EQ(result.out, "");
}

void ExpectRefusedBeforeLog(const run_directory& dir, const process_result& result,
                            const std::string& message) {
  ExpectOutput(result, 1, message);
  // Asks Has rather than Read, since Read gives "" for a missing log and an empty one alike.
  EXPECT_FALSE(dir.Has(DEFAULT_LOG)) << "no log before the command line is read";
}

bool EndsWithMessage(const std::string& text, const std::string& message) {
  // The last occurrence is the one that can stand at the end. An empty message is found at
  // text.size() and so always passes.
  const size_t at = text.rfind(message);
  if (at == std::string::npos) {
    return false;
  }
  // The empty test must come first, because back() on an empty string is undefined.
  if (message.empty() || message.back() == '\n') {
    return at + message.size() == text.size();
  }
  // "rate = " matches "rate = 0.25\n", as the next line end is the last character, but not "rate =
  // 0.25\nDone\n".
  const size_t line_end = text.find('\n', at + message.size());
  return line_end == std::string::npos || line_end + 1 == text.size();
}

std::string Tail(const std::string& text) {
  // For 1000 characters this starts at 700; a text of 300 or fewer is returned whole.
  return text.substr(text.size() > 300 ? text.size() - 300 : 0);
}
