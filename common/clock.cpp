// The calendar clock.
#include "common/clock.h"

#include <climits>
#include <cstdio>

namespace {
// A process-wide flag decides whether readings come from the system clock or the stored time.
bool clock_is_fixed = false;
std::time_t fixed_time = 0;
}  // namespace

std::time_t CalendarTime() {
  return clock_is_fixed ? fixed_time : std::time(nullptr);
}

// ctime()'s text, "Www Mmm dd hh:mm:ss yyyy\n", from localtime_r(), which
// reads the zone's rules once per process where localtime() looks at the
// zone file again at every call. Each thread formats into its own buffer.
const char* CalendarTimeText(std::time_t t) {
  static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local char text[64];
  std::tm parts{};
  if (localtime_r(&t, &parts) == nullptr || parts.tm_wday < 0 || parts.tm_wday > 6 ||
      parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_year > INT_MAX - 1900) {
    return "?\n";
  }
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", DAYS[parts.tm_wday],
                MONTHS[parts.tm_mon], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                parts.tm_year + 1900);
  return text;
}

void FixCalendarTime(std::time_t t) {
  clock_is_fixed = true;
  fixed_time = t;
}
