// The report stream's sink and its teardown.
#include "common/report.h"

#include <unistd.h>

#include <string.h>  // memrchr
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fatal.h"

// The buffer must exist before the stream that writes to it; both live in
// this one translation unit, so they are constructed in this order and torn
// down in the reverse order.
Reportbuf report_buffer;
thread_local std::ostream report(&report_buffer);

void Reportbuf::FailWrite(const char* destination) {
  write_failed_ = true;
  FailOnStandardError("Reportbuf::overflow: error writing ", destination, "\n");
}

void Reportbuf::RecordOpenFailure(const std::string& name, int error) {
  unopened_log_name_ = name;
  open_error_ = error;
}

void Reportbuf::Flush() {
  if (write_failed_ || pending_.empty()) {
    return;
  }
  // Cleared first: a failed write ends the process and must not find the
  // text again.
  std::string text;
  text.swap(pending_);
  Emit(text.data(), text.size());
  text.clear();
  pending_.swap(text);  // keeps the capacity
}

void Reportbuf::FlushConsole() {
  Flush();
  if (std::fflush(stdout) == EOF || std::ferror(stdout)) {
    FailWrite("standard output");
  }
}

int Reportbuf::overflow(int c) {
  if (c == traits_type::eof()) {
    return 0;
  }
  const char character = traits_type::to_char_type(c);
  Take(&character, 1);
  return 0;
}

std::streamsize Reportbuf::xsputn(const char* s, std::streamsize n) {
  if (n > 0) {
    Take(s, static_cast<std::size_t>(n));
  }
  return n;
}

void Reportbuf::Take(const char* s, std::size_t n) {
  if (!to_stderr && !to_stdout && log_file == nullptr) {
    if (open_error_ != 0) {
      WriteFaultNote(fault_destination::standard_error,
                     FaultText("Cannot open the log file ", unopened_log_name_, ": ",
                               std::strerror(open_error_), "\n"));
    }
    FailOnStandardOutput("Reportbuf::overflow:  file not opened\n");
  }
  const void* found = ::memrchr(s, '\n', n);
  if (found == nullptr) {
    pending_.append(s, n);
    return;
  }
  const std::size_t lines = static_cast<std::size_t>(static_cast<const char*>(found) - s) + 1;
  if (pending_.empty()) {
    Emit(s, lines);
  } else {
    pending_.append(s, lines);
    Flush();
  }
  if (lines < n) {
    pending_.append(s + lines, n - lines);
  }
}

void Reportbuf::WriteToStandardError(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(STDERR_FILENO, s, n);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      FailWrite("standard error");
    }
    s += written;
    n -= static_cast<std::size_t>(written);
  }
}

// Standard output first: when it fails, the log still ends at the last line
// that reached both.
void Reportbuf::Emit(const char* s, std::size_t n) {
  if (to_stderr) {
    WriteToStandardError(s, n);
    return;
  }
  if (std::fwrite(s, 1, n, stdout) != n || std::fflush(stdout) == EOF) {
    FailWrite("standard output");
  }
  if (to_stdout) {
    return;
  }
  if (std::fwrite(s, 1, n, log_file) != n) {
    FailWrite("the log file");
  }
  if (std::fflush(log_file) == EOF) {
    FailWrite("the log file");
  }
}

void Reportbuf::FlushLog() {
  Flush();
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

// Runs during process exit, so it must never call exit() again: the partial
// line is written as far as it goes, and a failed close ends the process
// directly, after flushing what standard output holds.
Reportbuf::~Reportbuf() {
  if (!write_failed_ && !pending_.empty()) {
    if (to_stderr) {
      const ssize_t ignored = ::write(STDERR_FILENO, pending_.data(), pending_.size());
      static_cast<void>(ignored);
    } else if (to_stdout || log_file != nullptr) {
      std::fwrite(pending_.data(), 1, pending_.size(), stdout);
      if (!to_stdout) {
        std::fwrite(pending_.data(), 1, pending_.size(), log_file);
      }
    }
    pending_.clear();
  }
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

int report_capture::overflow(int c) {
  if (c != traits_type::eof() && target_ != nullptr) {
    target_->push_back(traits_type::to_char_type(c));
  }
  return 0;
}

std::streamsize report_capture::xsputn(const char* s, std::streamsize n) {
  if (n > 0 && target_ != nullptr) {
    target_->append(s, static_cast<std::size_t>(n));
  }
  return n;
}

captured_report::captured_report(report_capture& capture) : previous_(report.rdbuf(&capture)) {}

captured_report::~captured_report() {
  report.rdbuf(previous_);
}
