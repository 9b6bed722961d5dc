// The report stream: every character of the system's text goes through
// `report` to the console and the log file or to standard error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

// Stream buffer that gathers each line and passes it on whole at its line
// end, so a line costs one write per destination; a partial line is passed on
// at exit, at a fault and by Flush().
// File mode: standard output and the log file, each written and flushed at
// every line end, so a killed process loses at most its last partial line.
// Standard-error mode: standard error only, one write() per line or less.
// Standard-output mode: standard output only (no log file), for programs that
// keep no log.
// A failed write or flush, to the log or to standard output, ends the process
// with one message on standard error and status 1; so does a failed close at
// teardown.
class Reportbuf : public std::streambuf {
 public:
  Reportbuf() = default;
  ~Reportbuf() override;
  Reportbuf(const Reportbuf&) = delete;
  Reportbuf& operator=(const Reportbuf&) = delete;

  int to_stderr = 0;              // nonzero: standard-error mode
  int to_stdout = 0;              // nonzero (and to_stderr 0): standard-output mode
  std::FILE* log_file = nullptr;  // the log file in file mode, or none

  // Remembers that the log file `name` could not be opened for the C library
  // error `error`; the first character then says so on standard error, just
  // before the "file not opened" line on standard output.
  void RecordOpenFailure(const std::string& name, int error);

  // Passes on the partial line and flushes standard output; a failed write
  // found here ends the process like any other failed write.
  void FlushConsole();

  // Passes on the partial line and flushes the log file, if one is open and
  // no write has failed; a failed flush ends the process like a failed write.
  void FlushLog();

  // Passes on the partial line, if any, to the destinations; nothing after a
  // failed write.
  void Flush();

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int underflow() override;

 private:
  [[noreturn]] void FailWrite(const char* destination);
  // Takes n characters (n > 0) and passes on every line they complete.
  void Take(const char* s, std::size_t n);
  // Writes text to the destinations of the current mode.
  void Emit(const char* s, std::size_t n);
  void WriteToStandardError(const char* s, std::size_t n);
  bool write_failed_ = false;
  std::string pending_;  // the current partial line
  std::string unopened_log_name_;
  int open_error_ = 0;  // 0: no failed open recorded
};

// A stream buffer that appends every character to a string of its owner's
// choice: a thread that must not write to the report directly (a frame
// worker) gathers its text here and hands it over whole.
class report_capture : public std::streambuf {
 public:
  explicit report_capture(std::string* target = nullptr) : target_(target) {}
  void SetTarget(std::string* target) { target_ = target; }

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  std::string* target_;
};

// While it lives, the calling thread's `report` writes into `capture`.
class captured_report {
 public:
  explicit captured_report(report_capture& capture);
  ~captured_report();
  captured_report(const captured_report&) = delete;
  captured_report& operator=(const captured_report&) = delete;

 private:
  std::streambuf* previous_;
};

extern Reportbuf report_buffer;
// Each thread has its own stream on report_buffer, so that a thread can
// redirect its own text (captured_report) while the others write on; only one
// thread at a time writes to report_buffer itself.
extern thread_local std::ostream report;
