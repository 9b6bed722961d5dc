// Runs a program in a directory and collects its output and exit status, for
// the end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct process_result {
  int exit_status = -1;    // the exit status, or -1 when killed by a signal
  int term_signal = 0;     // the signal that ended the process, or 0
  bool timed_out = false;  // killed after the timeout
  std::string out;         // standard output, when captured
  std::string err;         // standard error, when captured
};

// What a standard output or error descriptor of the child is.
enum class stream_mode {
  captured,     // a pipe read into the result
  closed,       // no descriptor at all
  file,         // the file named by the path, opened for writing
  broken_pipe,  // a pipe whose read end is already closed
};

struct run_options {
  std::string program_name;  // argv[0]; "" means the binary's path
  stream_mode out = stream_mode::captured;
  std::string out_path;
  stream_mode err = stream_mode::captured;
  std::string err_path;
  std::string in_path = "/dev/null";  // "" leaves standard input closed
  long long address_space_bytes = 0;  // RLIMIT_AS of the child; 0: none
  int timeout_seconds = 0;            // 0: wait for ever
};

process_result RunProcess(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& directory, const run_options& options);

// Runs `binary` with `arguments` (argv[1] on) in `directory`, with standard
// input empty. `program_name` becomes argv[0] ("" means the binary's path).
// `stderr_path`, when not empty, replaces the captured standard error by that
// file (e.g. /dev/full).
process_result RunProcess(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::string& program_name = "",
                          const std::string& stderr_path = "");

// A new empty directory under the test temporary directory, removed with
// everything in it when the object goes.
class temp_directory {
 public:
  temp_directory();
  ~temp_directory();
  temp_directory(const temp_directory&) = delete;
  temp_directory& operator=(const temp_directory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
