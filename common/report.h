// The report stream: every character of the system's text goes through
// `report` to the console and the log file or to standard error.
#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

// Stream buffer without a put area: each character reaches overflow() alone.
// File mode: the character goes to standard output (buffered by the C
// library) and to the log file, which is flushed at every line end and before
// every exit, so a killed process loses at most its last partial line.
// Standard-error mode: standard error only, unbuffered. Standard-output mode:
// standard output only (no log file), for programs that keep no log.
// A failed write or flush, to the log or to standard output, ends the process
// with one message on standard error and status 1; so does a failed close at
// teardown.
class Reportbuf : public std::streambuf {
 public:
  Reportbuf() = default;
  ~Reportbuf() override;

  int to_stderr = 0;              // nonzero: standard-error mode
  int to_stdout = 0;              // nonzero (and to_stderr 0): standard-output mode
  std::FILE* log_file = nullptr;  // the log file in file mode, or none

  // Remembers that the log file `name` could not be opened for the C library
  // error `error`; the first character then says so on standard error, just
  // before the "file not opened" line on standard output.
  void RecordOpenFailure(const std::string& name, int error);

  // Flushes standard output, which the C library buffers; a failed write
  // found here ends the process like any other failed write.
  void FlushConsole();

  // Flushes the log file, if one is open and no write to it has failed; a
  // failed flush ends the process like a failed write.
  void FlushLog();

 protected:
  int overflow(int c) override;
  int underflow() override;

 private:
  [[noreturn]] void FailWrite(const char* destination);
  bool write_failed_ = false;
  std::string unopened_log_name_;
  int open_error_ = 0;  // 0: no failed open recorded
};

extern Reportbuf report_buffer;
extern std::ostream report;
