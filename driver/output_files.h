// The files a run writes: the three standard descriptors made safe to write,
// the log file opened under an exclusive lock, the graph file written whole
// or not at all, and the comparison of files as the system resolves them.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes the place of standard input, output or error.
void OpenMissingStandardDescriptors();

enum class log_open_mode {
  replace,      // create the file, or empty an existing one once it is locked
  create_only,  // create the file; an existing name is left alone
};

struct log_open_result {
  std::FILE* file = nullptr;         // the locked, empty log file, or none
  int error = 0;                     // errno of the failed step when there is no file
  bool held_elsewhere = false;       // another process holds the lock
  bool fifo_without_reader = false;  // a FIFO that no process reads
};

// The reason given for a FIFO that no process has open for reading.
inline constexpr const char* FIFO_WITHOUT_READER = "no process has the FIFO open for reading";

// Opens `name` for writing without truncating it and, when it is a regular
// file, takes an exclusive, non-blocking flock on it and only then empties
// it, so a log that another run is writing is never touched. Devices and
// FIFOs are used as they are; file systems without flock are used unlocked.
// The opening does not wait: a FIFO that no process reads is refused. In
// create_only mode an existing name gives no file and EEXIST.
log_open_result OpenLockedLog(const std::string& name, log_open_mode mode);

// The file `name` stands for: symbolic links of its last component followed,
// the directory holding it made absolute and free of links, then its own
// name, whether it exists or not. A directory that cannot be resolved leaves
// the path as the links led to it.
std::string ResolvedPath(const std::string& name);

// True when `a` and `b` are one file: the same device and inode when both
// exist, else the same resolved path, so that two spellings of a file not yet
// created are one file too.
bool SameFile(const std::string& a, const std::string& b);

// A file written whole or not at all. A regular file, or a name not yet
// taken, is written into a temporary file beside it, which replaces it only
// once complete; until then the file keeps its old content, and the
// temporary file is removed when the process exits. A device or a FIFO is
// written in place and never replaced. A regular file in a directory that
// refuses new files is written in place, emptied only when the text is ready.
class whole_file_output {
 public:
  enum class status { opened, failed, held_elsewhere, fifo_without_reader };

  whole_file_output() = default;
  ~whole_file_output();
  whole_file_output(const whole_file_output&) = delete;
  whole_file_output& operator=(const whole_file_output&) = delete;

  // Prepares the writing of `name` without changing it: an existing regular
  // file is locked as a log is, so that no run takes it as its log meanwhile.
  // `error()` holds the reason of a failure.
  status Open(const std::string& name);

  // Writes `text`, then puts it in place. Returns 0, or the reason of the
  // failure; a log that another run took meanwhile gives EWOULDBLOCK.
  int Complete(std::string_view text);

  int error() const { return error_; }

 private:
  status Fail(int error);
  int OpenTemporary(mode_t mode, bool exact_mode);
  int PutInPlace();
  void Close();

  std::string target_;     // the resolved name, which the temporary file replaces
  std::string temporary_;  // "" when the text goes to the target itself
  int fd_ = -1;            // where the text goes
  int held_fd_ = -1;       // the existing target, locked, while it is replaced
  bool empty_first_ = false;
  int error_ = 0;
};
