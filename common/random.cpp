// The process-wide random generator.
#include "common/random.h"

#include <cmath>

namespace {
std::uint32_t generator_state = 0;
}

void SeedGenerator(std::uint32_t seed) {
  generator_state = seed;
}

int NextDraw() {
  generator_state = generator_state * 214013u + 2531011u;
  return static_cast<int>((generator_state >> 16) & 0x7fffu);
}

int uniform_int(int n) {
  const double r = NextDraw();
  return static_cast<int>(std::floor(r / 32768.0 * n));
}
