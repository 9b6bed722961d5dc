// Support for the end-to-end tests: where the programs under test, the
// examples and the golden files are; a temporary directory that nbldpc runs
// in; the run itself; and the checks of what a run wrote to standard output,
// standard error and the log file, and of its exit status.
//
// A test typically reads:
//
//   const run_directory dir;
//   dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
//   ExpectReport(dir, dir.Run({"code.txt", "0", "-r0"}), 0, expected_header);
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/process_runner.h"

// The programs that end-to-end tests run: the builds of nbldpc, and nbldpc-de.
enum class build {
  plain,                 // nbldpc itself
  fixed_clock,           // the clock fixed, so that every run repeats byte for byte
  portable_fixed_clock,  // the same with the decoder's portable kernels forced
  density_evolution,     // nbldpc-de
};

// The path of a build's binary, and a short name of it for test messages.
const std::string& BinaryPath(build binary);
const char* BuildName(build binary);

// examples/<file_name>, and its text.
std::string ExamplePath(const std::string& file_name);
std::string ExampleText(const std::string& file_name);

// The expected output of a golden case: golden/<name>.out.
std::string GoldenPath(const std::string& name);

// The log file a run writes without -o.
inline const std::string DEFAULT_LOG = "results.txt";

// The line that opens and closes the summary header.
inline const std::string RULE =
    "----------------------------------------------------------------------------\n";

// What standard output says when the log file could not be opened.
inline const std::string NO_LOG = "Reportbuf::overflow:  file not opened\n";

// The summary header of REGULAR_3_6_GF4_CODE at 0 dB on the Gaussian
// channel, for the given settings texts, with `lines_after_seed` (e.g. the
// repeatable-runs line) after the seed line.
std::string Gf4GaussianHeader(const std::string& iterations, const std::string& block_length,
                              const std::string& seed, const std::string& lines_after_seed = "");

// `first` followed by `more`: a base command line and a case's options.
std::vector<std::string> Concat(std::vector<std::string> first,
                                const std::vector<std::string>& more);

// Runs `binary` with `arguments` (argv[1] on) in `directory`. argv[0] is
// "nbldpc" unless `options.program_name` says otherwise; standard input is
// empty and both output streams are captured unless `options` says otherwise.
process_result RunIn(const std::string& directory, const std::vector<std::string>& arguments,
                     build binary = build::plain, run_options options = {});

// A fresh empty temporary directory to run nbldpc in; removed with
// everything in it when the object goes. Names are relative to it.
class run_directory {
 public:
  const std::string& path() const { return temp_.path(); }
  std::string Path(const std::string& name) const { return path() + "/" + name; }

  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;  // "" when missing
  bool Has(const std::string& name) const;
  // Removes a file, a link or an empty directory, if there is one.
  void Remove(const std::string& name) const;
  void MakeDirectory(const std::string& name, int mode = 0755) const;

  // Runs nbldpc here; see RunIn.
  process_result Run(const std::vector<std::string>& arguments, build binary = build::plain,
                     const run_options& options = {}) const {
    return RunIn(path(), arguments, binary, options);
  }

 private:
  temp_directory temp_;
};

// The checks of a finished run. Each adds a test failure per difference and
// shows the streams concerned.

// Exactly this exit status, standard output and standard error.
void ExpectOutput(const process_result& result, int status, const std::string& out,
                  const std::string& err = "");

// A report in file mode: `status`, `text` on standard output and as the whole
// log file `log_name`, nothing on standard error.
void ExpectReport(const run_directory& dir, const process_result& result, int status,
                  const std::string& text, const std::string& log_name = DEFAULT_LOG);

// A report in file mode that ends with `message` (see EndsWithMessage): the
// log the same as standard output, `err` all of standard error.
void ExpectReportEndingWith(const run_directory& dir, const process_result& result, int status,
                            const std::string& message, const std::string& err = "");

// A run in file mode that ended well: status 0, nothing on standard error,
// the log the same as standard output.
void ExpectCleanReport(const run_directory& dir, const process_result& result);

// Runs nbldpc in `dir` in file mode, checks the run as ExpectCleanReport does
// and returns its standard output.
std::string RunCleanReport(const run_directory& dir, const std::vector<std::string>& arguments,
                           build binary = build::plain);

// A run with -oerr that ended well: status 0, nothing on standard output.
void ExpectCleanErrorReport(const process_result& result);

// A command line refused before the report destination is chosen: status 1,
// `message` alone on standard output, nothing on standard error, no log.
void ExpectRefusedBeforeLog(const run_directory& dir, const process_result& result,
                            const std::string& message);

// True when `message` stands at the end of `text`; a message without a line
// end must only stand in the last line (a rate or a time follows it).
bool EndsWithMessage(const std::string& text, const std::string& message);

// The last 300 characters of `text`, for failure messages about long output.
std::string Tail(const std::string& text);
