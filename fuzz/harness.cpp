// The fuzz harness's report sink and its unwinding fatal handler.
#include "fuzz/harness.h"

#include <cstdio>
#include <ios>
#include <streambuf>

#include "common/clock.h"
#include "common/fatal.h"
#include "common/report.h"

namespace {

// Thrown by the fatal handler; nothing else throws it.
struct fault_unwind {};

// Takes every character and keeps none.
class discarding_buffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

discarding_buffer discarded;

[[noreturn]] void ThrowFault() {
  throw fault_unwind{};
}

}  // namespace

void PrepareHarness() {
  static bool prepared = false;
  if (prepared) {
    return;
  }
  prepared = true;
  report.rdbuf(&discarded);
  // A fault raised inside a stream operation must reach RunUntilFault, not
  // end as a bad state of the stream.
  report.exceptions(std::ios::badbit);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("/dev/null");
  }
  FixCalendarTime(1767225600);
  SetFatalHandler(ThrowFault);
}

bool RunUntilFault(const std::function<void()>& body) {
  report.clear();
  try {
    body();
  } catch (const fault_unwind&) {
    return false;
  }
  return true;
}
