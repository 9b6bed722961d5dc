// Reading the available memory from /proc/meminfo, the control group (v2)
// files and the resource limits.
#include "common/available_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr double UNBOUNDED = std::numeric_limits<double>::infinity();

// "MemAvailable:" of /proc/meminfo in bytes, else the physical memory.
double SystemAvailable() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      long long kib = 0;
      if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
        std::fclose(f);
        return static_cast<double>(kib) * 1024.0;
      }
    }
    std::fclose(f);
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size)
                                    : UNBOUNDED;
}

// One number from a control-group file; UNBOUNDED for "max" or no file.
double ReadGroupValue(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    return UNBOUNDED;
  }
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, f) != nullptr;
  std::fclose(f);
  long long value = 0;
  if (!read || std::strncmp(text, "max", 3) == 0 || std::sscanf(text, "%lld", &value) != 1) {
    return UNBOUNDED;
  }
  return static_cast<double>(value);
}

// The control group's limit less what it uses.
double GroupAvailable() {
  const double limit = ReadGroupValue("/sys/fs/cgroup/memory.max");
  if (limit == UNBOUNDED) {
    return UNBOUNDED;
  }
  const double used = ReadGroupValue("/sys/fs/cgroup/memory.current");
  return used == UNBOUNDED ? limit : std::max(0.0, limit - used);
}

double ResourceLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return UNBOUNDED;
  }
  return static_cast<double>(limit.rlim_cur);
}

}  // namespace

double AvailableMemoryBytes() {
  return std::min(
      {SystemAvailable(), GroupAvailable(), ResourceLimit(RLIMIT_AS), ResourceLimit(RLIMIT_DATA)});
}
