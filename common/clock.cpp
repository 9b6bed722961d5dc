// The calendar clock.
#include "common/clock.h"

namespace {
// A process-wide flag decides whether readings come from the system clock or the stored time.
bool clock_is_fixed = false;
std::time_t fixed_time = 0;
}  // namespace

std::time_t CalendarTime() {
  return clock_is_fixed ? fixed_time : std::time(nullptr);
}

// The text sits in ctime's static buffer, which later calls overwrite.
const char* CalendarTimeText(std::time_t t) {
  const char* text = std::ctime(&t);
  return text != nullptr ? text : "?\n";
}

void FixCalendarTime(std::time_t t) {
  clock_is_fixed = true;
  fixed_time = t;
}
