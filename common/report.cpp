// The report stream's sink and its teardown.
#include "common/report.h"

#include <cstdlib>
#include <cstring>

#include "common/fatal.h"

// The buffer must exist before the stream that writes to it; both live in
// this one translation unit, so they are constructed in this order and torn
// down in the reverse order.
Reportbuf report_buffer;
std::ostream report(&report_buffer);

void Reportbuf::FailWrite(const char* destination) {
  write_failed_ = true;
  FailOnStandardError("Reportbuf::overflow: error writing ", destination, "\n");
}

void Reportbuf::RecordOpenFailure(const std::string& name, int error) {
  unopened_log_name_ = name;
  open_error_ = error;
}

void Reportbuf::FlushConsole() {
  if (std::fflush(stdout) == EOF || std::ferror(stdout)) {
    FailWrite("standard output");
  }
}

int Reportbuf::overflow(int c) {
  if (c == traits_type::eof()) {
    return 0;
  }
  if (to_stderr) {
    if (std::fputc(c, stderr) == EOF || std::fflush(stderr) == EOF) {
      FailWrite("standard error");
    }
    return 0;
  }
  if (to_stdout) {
    if (std::putchar(c) == EOF) {
      FailWrite("standard output");
    }
    return 0;
  }
  if (log_file == nullptr) {
    if (open_error_ != 0) {
      WriteFaultNote(fault_destination::standard_error,
                     FaultText("Cannot open the log file ", unopened_log_name_, ": ",
                               std::strerror(open_error_), "\n"));
    }
    FailOnStandardOutput("Reportbuf::overflow:  file not opened\n");
  }
  // Standard output first: when it fails, the log still ends at the last
  // character that reached both.
  if (std::putchar(c) == EOF) {
    FailWrite("standard output");
  }
  if (std::fputc(c, log_file) == EOF) {
    FailWrite("the log file");
  }
  if (c == '\n') {
    FlushLog();
  }
  return 0;
}

void Reportbuf::FlushLog() {
  if (to_stderr || log_file == nullptr || write_failed_) {
    return;
  }
  if (std::fflush(log_file) == EOF) {
    FailWrite("the log file");
  }
}

int Reportbuf::underflow() {
  if (!to_stderr && log_file != nullptr) {
    std::fflush(log_file);
  }
  return 0;
}

// Runs during process exit, so it must never call exit() again: a failed
// close ends the process directly, after flushing what standard output holds.
Reportbuf::~Reportbuf() {
  if (to_stderr || log_file == nullptr) {
    return;
  }
  std::FILE* file = log_file;
  log_file = nullptr;
  if (std::fclose(file) != 0 && !write_failed_) {
    // The fault door cannot be used here: it would call exit() again.
    std::fputs("Reportbuf::~Reportbuf: error closing the log file\n", stderr);
    std::fflush(stdout);
    std::_Exit(1);
  }
}
