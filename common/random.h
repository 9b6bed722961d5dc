// The random generators and the process-wide door through which everything
// random in the system draws: the classic 15-bit generator or xoshiro256**.
#pragma once

#include <bit>
#include <cstdint>

// Largest value a classic draw can take; a draw r gives the real r / 32768.0
// in [0, 1).
inline constexpr int RANDOM_DRAW_MAX = 32767;

// The unsigned 128-bit integer of GCC and clang, for the full product of two
// 64-bit words; __extension__ marks it as the one non-ISO type used here.
__extension__ typedef unsigned __int128 uint128;

// The golden-ratio increment of splitmix64.
inline constexpr std::uint64_t SPLITMIX64_GAMMA = 0x9E3779B97F4A7C15ull;

// The splitmix64 mix of x: x += gamma; x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
// x = (x ^ (x >> 27)) * 0x94D049BB133111EB; x ^ (x >> 31), all modulo 2^64.
std::uint64_t splitmix64(std::uint64_t x);

// The classic generator: a 32-bit linear congruential state; each draw sets
// state = state * 214013 + 2531011 (mod 2^32) and returns its bits 16 to 30.
class classic_generator {
 public:
  void Seed(std::uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7fffu);
  }
  // r / 32768.0 for the next draw r.
  double UniformReal() { return Next() / 32768.0; }
  // floor(r / 32768.0 * n) from exactly one draw r.
  int UniformInt(int n);

 private:
  std::uint32_t state_ = 0;
};

// xoshiro256**: four 64-bit state words, seeded from one value v as
// splitmix64(v), splitmix64(v + gamma), splitmix64(v + 2 gamma) and
// splitmix64(v + 3 gamma).
class xoshiro256ss_generator {
 public:
  void Seed(std::uint64_t v);
  // Sets the four state words directly; they must not all be 0.
  void SetState(std::uint64_t s0, std::uint64_t s1, std::uint64_t s2, std::uint64_t s3);
  std::uint64_t Next();
  // (x >> 11) * 2^-53 for the next output x: a multiple of 2^-53 in [0, 1).
  double UniformReal() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Lemire's method on 64 bits: m = x * n as 128 bits; while its low half is
  // below (2^64 - n) mod n (tested only when it is below n), draw again; the
  // result is the high half. Unbiased; usually one draw.
  int UniformInt(int n);

 private:
  std::uint64_t state_[4] = {0, 0, 0, 0};
};

// Inline: density evolution draws several times per message in its inner
// loops.
inline std::uint64_t xoshiro256ss_generator::Next() {
  const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t shifted = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= shifted;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

// The high half of x * n is uniform on [0, n) once the products whose low
// half lies below (2^64 - n) mod n are rejected.
inline int xoshiro256ss_generator::UniformInt(int n) {
  const std::uint64_t range = static_cast<std::uint64_t>(n);
  uint128 product = static_cast<uint128>(Next()) * range;
  std::uint64_t low = static_cast<std::uint64_t>(product);
  if (low < range) {
    const std::uint64_t threshold = (0 - range) % range;
    while (low < threshold) {
      product = static_cast<uint128>(Next()) * range;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<int>(product >> 64);
}

enum class generator_kind { classic, xoshiro256ss };

// The process-wide generator has one state per thread: a thread that seeds it
// seeds its own. Chooses the process-wide generator; the classic one until this is called.
// The chosen generator keeps its state until it is seeded.
void SelectGenerator(generator_kind kind);
generator_kind SelectedGenerator();

// Seeds the process-wide generator with `seed`: the classic state is set to
// it, xoshiro256** is seeded with v = seed.
void SeedGenerator(std::uint32_t seed);

// Seeds the process-wide generator with a 64-bit value v: the classic state
// is set to v modulo 2^32, xoshiro256** is seeded with v.
void SeedGeneratorWithValue(std::uint64_t v);

// Seeds the process-wide generator from a splitmix64 result: the classic
// state takes its high 32 bits, xoshiro256** is seeded with all 64.
void SeedGeneratorFromMix(std::uint64_t mixed);

// One 15-bit draw in [0, 32767]: the classic generator's next value, or the
// top 15 bits of the next xoshiro256** output.
int NextDraw();

// A uniform real in [0, 1): a classic draw r gives r / 32768.0, a xoshiro256**
// output x gives (x >> 11) * 2^-53.
double UniformReal();

// A random integer in [0, n) for n >= 1. Classic: floor(r / 32768.0 * n) from
// exactly one draw. xoshiro256**: Lemire's unbiased multiply-and-reject on 64
// bits, which may draw more than once.
int uniform_int(int n);

// The generator a channel draws its noise from, chosen by the caller: the
// process-wide one for a simulation, a block's own stream for density
// evolution.
class random_source {
 public:
  virtual ~random_source() = default;
  // A uniform real in [0, 1).
  virtual double UniformReal() = 0;
  // A uniform integer in [0, n) for n >= 1, as uniform_int draws it.
  virtual int UniformInt(int n) = 0;
  // True when the reals are multiples of 2^-53, so that 1 - u is never 0;
  // false for the classic 15-bit reals, which can be exactly 0.
  virtual bool HasFineReals() const = 0;
};

// The process-wide generator as a random source: UniformReal() and
// uniform_int() above.
random_source& ProcessRandomSource();

// A generator of its own as a random source, drawing as the process-wide
// generator of the same kind and seeding does, so that an object that owns
// one repeats what the process-wide generator would have drawn.
class owned_source final : public random_source {
 public:
  explicit owned_source(generator_kind kind = generator_kind::classic) : kind_(kind) {}
  generator_kind kind() const { return kind_; }
  // As SeedGeneratorWithValue and SeedGeneratorFromMix.
  void SeedWithValue(std::uint64_t v);
  void SeedFromMix(std::uint64_t mixed);
  double UniformReal() override;
  int UniformInt(int n) override;
  bool HasFineReals() const override { return kind_ == generator_kind::xoshiro256ss; }

 private:
  generator_kind kind_;
  classic_generator classic_;
  xoshiro256ss_generator xoshiro_;
};

// A xoshiro256** stream as a random source; the stream stays the caller's.
class stream_source final : public random_source {
 public:
  explicit stream_source(xoshiro256ss_generator& stream) : stream_(stream) {}
  double UniformReal() override { return stream_.UniformReal(); }
  int UniformInt(int n) override { return stream_.UniformInt(n); }
  bool HasFineReals() const override { return true; }

 private:
  xoshiro256ss_generator& stream_;
};
