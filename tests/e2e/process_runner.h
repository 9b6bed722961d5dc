// Runs a program in a directory and collects its output and exit status, for
// the end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct process_result {
  int exit_status = -1;        // the exit status, or -1 when killed by a signal
  std::string out;             // standard output
  std::string err;             // standard error
  long peak_resident_kib = 0;  // the largest resident set the process reached
};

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
