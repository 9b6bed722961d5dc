// The report stream's sink and its teardown.
#include "common/report.h"

#include <cstdlib>

// The buffer must exist before the stream that writes to it; both live in
// this one translation unit, so they are constructed in this order and torn
// down in the reverse order.
Reportbuf report_buffer;
std::ostream report(&report_buffer);

void Reportbuf::FailWrite(const char* destination) {
  write_failed_ = true;
  std::fprintf(stderr, "Reportbuf::overflow: error writing %s\n", destination);
  std::exit(1);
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
  if (log_file == nullptr) {
    std::printf("Reportbuf::overflow:  file not opened\n");
    std::exit(1);
  }
  std::putchar(c);
  if (std::fputc(c, log_file) == EOF || std::fflush(log_file) == EOF) {
    FailWrite("the log file");
  }
  return 0;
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
    std::fprintf(stderr, "Reportbuf::~Reportbuf: error closing the log file\n");
    std::fflush(stdout);
    std::_Exit(1);
  }
}
