// The random generators and the process-wide generator door.
#include "common/random.h"

#include <cmath>

namespace {

// The kind is chosen once, before any thread that draws is started; each
// thread draws from its own state, so threads that decode runs side by side
// (each run seeded from its number) never share a generator.
generator_kind selected_kind = generator_kind::classic;
thread_local classic_generator classic;
// Starts all zero in each new thread, a state xoshiro256** never leaves: every output would be 0.
// A thread must therefore seed its own copy before it draws; seeding another thread's does not
// help.
thread_local xoshiro256ss_generator xoshiro;

}  // namespace

std::uint64_t splitmix64(std::uint64_t x) {
  x += SPLITMIX64_GAMMA;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

int classic_generator::UniformInt(int n) {
  const double r = Next();
  // The quotient is below 1, so the result stays below n: r = 32767 with n = 6 gives 5.9998, hence
  // 5. One draw has 32768 values, so a larger n leaves some integers unreachable.
  return static_cast<int>(std::floor(r / 32768.0 * n));
}

void xoshiro256ss_generator::Seed(std::uint64_t v) {
  for (std::uint64_t& word : state_) {
    // splitmix64 adds the gamma itself and maps distinct inputs to distinct outputs, so at most
    // one of the four words can be 0 and the forbidden all-zero state cannot arise.
    word = splitmix64(v);
    v += SPLITMIX64_GAMMA;
  }
}

void xoshiro256ss_generator::SetState(std::uint64_t s0, std::uint64_t s1, std::uint64_t s2,
                                      std::uint64_t s3) {
  state_[0] = s0;
  state_[1] = s1;
  state_[2] = s2;
  state_[3] = s3;
}

void SelectGenerator(generator_kind kind) {
  selected_kind = kind;
}

generator_kind SelectedGenerator() {
  return selected_kind;
}

void SeedGenerator(std::uint32_t seed) {
  SeedGeneratorWithValue(seed);
}

// Seeds only the selected kind, and only for the calling thread, so SelectGenerator must come
// first.
void SeedGeneratorWithValue(std::uint64_t v) {
  if (selected_kind == generator_kind::classic) {
    classic.Seed(static_cast<std::uint32_t>(v));
  } else {
    xoshiro.Seed(v);
  }
}

void SeedGeneratorFromMix(std::uint64_t mixed) {
  if (selected_kind == generator_kind::classic) {
    // The high half, unlike SeedGeneratorWithValue: 0x0000000100000002 seeds 1 here and 2 there.
    classic.Seed(static_cast<std::uint32_t>(mixed >> 32));
  } else {
    xoshiro.Seed(mixed);
  }
}

int NextDraw() {
  if (selected_kind == generator_kind::classic) {
    return classic.Next();
  }
  // 64 - 49 leaves 15 bits, matching the classic range 0 to 32767.
  return static_cast<int>(xoshiro.Next() >> 49);
}

double UniformReal() {
  if (selected_kind == generator_kind::classic) {
    return classic.UniformReal();
  }
  return xoshiro.UniformReal();
}

int uniform_int(int n) {
  if (selected_kind == generator_kind::classic) {
    return classic.UniformInt(n);
  }
  return xoshiro.UniformInt(n);
}

namespace {

class process_source final : public random_source {
 public:
  // The :: reaches the free function; without it the method would call itself without end.
  double UniformReal() override { return ::UniformReal(); }
  int UniformInt(int n) override { return uniform_int(n); }
  bool HasFineReals() const override { return selected_kind == generator_kind::xoshiro256ss; }
};

}  // namespace

random_source& ProcessRandomSource() {
  // One object serves all threads, as it holds no state: each draw uses the calling thread's
  // generator.
  static process_source source;
  return source;
}

void owned_source::SeedWithValue(std::uint64_t v) {
  if (kind_ == generator_kind::classic) {
    classic_.Seed(static_cast<std::uint32_t>(v));
  } else {
    xoshiro_.Seed(v);
  }
}

void owned_source::SeedFromMix(std::uint64_t mixed) {
  if (kind_ == generator_kind::classic) {
    classic_.Seed(static_cast<std::uint32_t>(mixed >> 32));
  } else {
    xoshiro_.Seed(mixed);
  }
}

double owned_source::UniformReal() {
  return kind_ == generator_kind::classic ? classic_.UniformReal() : xoshiro_.UniformReal();
}

int owned_source::UniformInt(int n) {
  return kind_ == generator_kind::classic ? classic_.UniformInt(n) : xoshiro_.UniformInt(n);
}
