// Tests of the binary-image erasure channel: the bits a symbol is sent as,
// the erasure share over many draws, the initial message against the set of
// symbols the unerased bits allow, the factory's refusals and the capacity
// report.
#include "channel/erasure_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "code/mapping.h"
#include "common/random.h"
#include "common/report.h"
#include "decoder/initial_messages.h"
#include "gf/gfq.h"
#include "tests/support/generator_selection.h"

namespace {

mapping UnusedMapping(int q) {
  mapping map;
  map.q = q;
  for (int s = 0; s < q; ++s) {
    map.levels[s] = 100.0 + s;
  }
  return map;
}

TEST(erasure_channel_test, a_symbol_is_sent_as_its_bits_lowest_first) {
  const erasure_channel channel(3, 0.2);
  std::vector<double> inputs(3, -5.0);
  channel.SymbolInputs(6, UnusedMapping(8), inputs);
  EXPECT_EQ(inputs, (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(channel.OutputsPerSymbol(), 3);
}

// Over 10^6 draws the erased share is epsilon within five standard
// deviations, every other output is the bit sent, and each output takes
// exactly one draw.
TEST(erasure_channel_test, erases_the_share_epsilon_of_the_bits) {
  for (double epsilon : {0.0, 0.1, 0.4294, 1.0}) {
    erasure_channel channel(1, epsilon);
    xoshiro256ss_generator stream;
    stream.Seed(5);
    stream_source source(stream);
    constexpr int DRAWS = 1000000;
    int erased = 0;
    for (int i = 0; i < DRAWS; ++i) {
      const double sent = i % 2;
      const double y = channel.SimulateOutput(sent, source);
      if (y == ERASED_BIT) {
        ++erased;
      } else {
        ASSERT_EQ(y, sent);
      }
    }
    const double spread = 5 * std::sqrt(epsilon * (1 - epsilon) / DRAWS);
    EXPECT_NEAR(static_cast<double>(erased) / DRAWS, epsilon, spread + 1e-12) << epsilon;
  }
  // One draw per output: the stream after one output is the stream after one
  // UniformReal.
  const generator_selection selected(generator_kind::xoshiro256ss);
  erasure_channel channel(1, 0.5);
  SeedGenerator(9);
  channel.SimulateOutput(1.0, ProcessRandomSource());
  const double next = UniformReal();
  SeedGenerator(9);
  UniformReal();
  EXPECT_EQ(UniformReal(), next);
}

// Uniform over the symbols whose bits, after the coset is added, agree with
// every unerased output; zero elsewhere.
TEST(erasure_channel_test, initial_message_is_uniform_over_the_consistent_symbols) {
  GFq::Initialize(8);
  const mapping map = UnusedMapping(8);
  struct row {
    int coset;
    std::vector<double> y;
  };
  const row cases[] = {{0, {1, 0, ERASED_BIT}},
                       {5, {ERASED_BIT, ERASED_BIT, 1}},
                       {3, {0, 1, 1}},
                       {6, {ERASED_BIT, ERASED_BIT, ERASED_BIT}}};
  erasure_channel channel(3, 0.3);
  for (const row& c : cases) {
    std::vector<double> message(8, -1.0);
    InitialMessage(GFq(c.coset), channel, map, c.y, message);
    int consistent = 0;
    std::vector<bool> allowed(8, false);
    for (int a = 0; a < 8; ++a) {
      const int sent = a ^ c.coset;
      bool ok = true;
      for (int i = 0; i < 3; ++i) {
        ok = ok && (c.y[i] == ERASED_BIT || c.y[i] == ((sent >> i) & 1));
      }
      allowed[a] = ok;
      consistent += ok ? 1 : 0;
    }
    for (int a = 0; a < 8; ++a) {
      EXPECT_DOUBLE_EQ(message[a], allowed[a] ? 1.0 / consistent : 0.0) << c.coset << " " << a;
    }
  }
}

TEST(erasure_channel_test, likelihood_capacity_and_report) {
  erasure_channel channel(2, 0.25);
  EXPECT_EQ(channel.CalcProbForOutputGivenInput(ERASED_BIT, 1.0), 0.25);
  EXPECT_EQ(channel.CalcProbForOutputGivenInput(1.0, 1.0), 0.75);
  EXPECT_EQ(channel.CalcProbForOutputGivenInput(0.0, 1.0), 0.0);
  EXPECT_EQ(channel.CalcCapacity(), 0.75);
  testing::internal::CaptureStderr();
  channel.PrintCapacity(0.5);
  report_buffer.Flush();  // the report passes text on at line ends
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Erasure probability = 0.25\nCapacity (bits per bit) = 0.75 Max erasure probability "
            "for Bit rate: 0.5");
}

TEST(erasure_channel_test, refuses_what_it_cannot_carry) {
  EXPECT_EQ(MakeErasureChannel(0.3, 64)->BitsPerSymbol(), 6);
  EXPECT_EXIT(MakeErasureChannel(0.3, 6), testing::ExitedWithCode(1),
              "^Erasure channel: q = 6 is not a power of two\n$");
  EXPECT_EXIT(MakeErasureChannel(1.5, 4, "1.50"), testing::ExitedWithCode(1),
              "^Erasure channel: erasure probability 1.50 is outside \\[0, 1\\]\n$");
  EXPECT_EXIT(MakeErasureChannel(-0.1, 4), testing::ExitedWithCode(1),
              "^Erasure channel: erasure probability -0.1 is outside \\[0, 1\\]\n$");
}

}  // namespace
