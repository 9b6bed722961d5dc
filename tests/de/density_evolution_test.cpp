// Tests of the population dynamics: results independent of the thread count
// and fixed by the seed, the initial messages, the decision shares and the
// stopping rules, the node-perspective degrees and the block streams.
#include "de/density_evolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "de/block_streams.h"
#include "tests/de/de_support.h"

namespace {

// Evolves small populations and compares the outcomes, then checks the helpers behind the
// evolution one at a time. RunWithThreads builds a code, a thread pool and an engine, evolves once
// and copies the rates and final messages into a snapshot, which ExpectSame compares to the bit.
// The other tests call the decision shares, stopping rules, degree sampler and block streams
// directly with hand-made input. Initial messages have to be made before an evolution or a reset
// can use them.
const char* const CODE_3_6_GF4 = "l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n";
// Three variable degrees and two check degrees, so nodes of different sizes share a block.
const char* const CODE_IRREGULAR_GF16 =
    "l 2 0.3\nl 3 0.4\nl 7 0.3\nr 6 0.5\nr 8 0.5\nm 16 -15 -13 -11 -9 -7 -5 -3 -1 1 3 5 7 9 11 "
    "13 15\n";

// Three whole blocks and part of a fourth.
constexpr int SMALL_POPULATION = 3 * BLOCK_SAMPLES + 123;

// Holds copies, because the engine that owns the messages is gone once RunWithThreads returns.
struct snapshot {
  evolution_result result;
  std::vector<double> rightbound;
};

snapshot RunWithThreads(const char* code_text, double snr_db, int threads, std::uint32_t seed,
                        int iterations) {
  auto code = CodeFromText(code_text);
  // The engine works on this pool, so the pool is declared first and destroyed last.
  thread_pool pool(threads);
  density_evolution de(code->ensemble, SMALL_POPULATION, pool);
  snapshot s;
  s.result = EvolveAt(de, *code, 'G', snr_db, iterations, seed);
  const int q = code->ensemble.symbol_mapping.q;
  // The messages lie one after another, q doubles each, so the first pointer reaches the whole
  // population.
  s.rightbound.assign(de.Rightbound(0), de.Rightbound(0) + SMALL_POPULATION * q);
  return s;
}

void ExpectSame(const snapshot& a, const snapshot& b) {
  EXPECT_EQ(a.result.initial_rate, b.result.initial_rate);
  EXPECT_EQ(a.result.rates, b.result.rates);
  EXPECT_EQ(a.result.end, b.result.end);
  ASSERT_EQ(a.rightbound.size(), b.rightbound.size());
  // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. The sizes are asserted
  // first because the count of bytes comes from `a` alone.
  EXPECT_EQ(0, std::memcmp(a.rightbound.data(), b.rightbound.data(),
                           a.rightbound.size() * sizeof(double)));
}

TEST(density_evolution_test, every_thread_count_gives_the_same_bytes) {
  for (const char* code : {CODE_3_6_GF4, CODE_IRREGULAR_GF16}) {
    const snapshot one = RunWithThreads(code, 7.0, 1, 5, 8);
    // An evolution that stopped early would compare fewer iterations than intended.
    ASSERT_EQ(one.result.Iterations(), 8);
    // Eight threads outnumber the four blocks, and two or three do not divide them evenly or leave
    // a partial one.
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      ExpectSame(one, RunWithThreads(code, 7.0, threads, 5, 8));
    }
  }
}

TEST(density_evolution_test, the_seed_fixes_the_result) {
  const snapshot a = RunWithThreads(CODE_3_6_GF4, 6.0, 2, 9, 5);
  ExpectSame(a, RunWithThreads(CODE_3_6_GF4, 6.0, 2, 9, 5));
  const snapshot b = RunWithThreads(CODE_3_6_GF4, 6.0, 2, 10, 5);
  EXPECT_NE(a.result.rates, b.result.rates);
}

TEST(density_evolution_test, a_clean_channel_converges_and_a_noisy_one_fails) {
  const snapshot clean = RunWithThreads(CODE_3_6_GF4, 12.0, 2, 1, 200);
  EXPECT_EQ(clean.result.end, evolution_end::converged);
  // Exactly zero, since a population below 10^7 converges only when no decision is wrong.
  EXPECT_EQ(clean.result.rates.back(), 0.0);
  const snapshot noisy = RunWithThreads(CODE_3_6_GF4, 2.0, 2, 1, 1000);
  EXPECT_EQ(noisy.result.end, evolution_end::fixed_point);
  // The rule needs two full windows of rates, so this is the earliest iteration at which it can
  // stop a run.
  EXPECT_EQ(noisy.result.Iterations(), 2 * FIXED_POINT_WINDOW);
  EXPECT_GT(noisy.result.rates.back(), 0.1);
}

// The regular (3,6) code over GF(q) with q evenly spaced levels.
std::string EvenLevels36(int q) {
  std::string text = "l 3 1.0\nr 6 1.0\nm " + std::to_string(q);
  for (int s = 0; s < q; ++s) {
    text += ' ';
    text += std::to_string(2 * s - (q - 1));
  }
  text += '\n';
  return text;
}

// GF(256): the populations evolve to convergence well above the threshold,
// the same bytes on one and on several threads.
TEST(density_evolution_test, gf256_converges_alike_on_every_thread_count) {
  const std::string code = EvenLevels36(256);
  const snapshot one = RunWithThreads(code.c_str(), 36.0, 1, 3, 30);
  EXPECT_EQ(one.result.end, evolution_end::converged);
  ExpectSame(one, RunWithThreads(code.c_str(), 36.0, 3, 3, 30));
}

// Up to GF(512) the default population is 10^5; above it, the three
// population arrays stay within 2 GiB.
TEST(density_evolution_test, default_population_of_every_field) {
  EXPECT_EQ(DefaultPopulation(2), 1000000);
  for (const int q : {4, 64, 128, 256, 512}) {
    EXPECT_EQ(DefaultPopulation(q), 100000) << q;
  }
  EXPECT_EQ(DefaultPopulation(1024), 87000);
  EXPECT_EQ(DefaultPopulation(2048), 43000);
  EXPECT_EQ(DefaultPopulation(4096), 21000);
  for (const int q : {1024, 2048, 4096}) {
    EXPECT_LE(3.0 * DefaultPopulation(q) * q * sizeof(double), 2.0 * (1 << 30)) << q;
  }
}

// Over the BSC every initial message of GF(2) is (1 - p, p) or (p, 1 - p),
// and about the share p of them decide wrong.
TEST(density_evolution_test, initial_messages_over_the_bsc) {
  auto code = CodeFromText("l 3 1.0\nr 6 1.0\nm 2 0 1\n");
  thread_pool pool(2);
  const int population = 40000;
  density_evolution de(code->ensemble, population, pool);
  channel_with_levels c = ChannelFor(*code, 'B', 0.1);
  de.MakeInitialMessages(*c.channel, c.levels, 3);
  // Puts the initial messages in the rightbound place, where they can be read without an evolution
  // step.
  de.ResetToInitial();
  int wrong = 0;
  for (int i = 0; i < population; ++i) {
    const double* m = de.Rightbound(i);
    // The comparison is exact, and 1 - 0.9 is not the double 0.1, so both roundings are accepted
    // in either order.
    ASSERT_TRUE((m[0] == 0.9 && m[1] == 1 - 0.9) || (m[0] == 1 - 0.9 && m[1] == 0.9) ||
                (m[0] == 0.1 / (0.1 + 0.9) && m[1] == 0.9 / (0.1 + 0.9)) ||
                (m[0] == 0.9 / (0.9 + 0.1) && m[1] == 0.1 / (0.9 + 0.1)))
        << m[0] << " " << m[1];
    // Symbol 0 is the right decision. The two entries never tie here, so the rate is a whole count
    // over the population and can be compared exactly.
    wrong += m[1] > m[0] ? 1 : 0;
  }
  EXPECT_EQ(de.InitialRate(), static_cast<double>(wrong) / population);
  // The standard deviation is sqrt(0.1 * 0.9 / 40000) = 0.0015, so the tolerance is a little over
  // three of them.
  EXPECT_NEAR(de.InitialRate(), 0.1, 0.005);
}

TEST(density_evolution_test, wrong_shares_of_decisions) {
  struct row {
    symbol_value ties, first;
    double share;
  };
  for (const row r : {row{1, 0, 0.0}, row{1, 3, 1.0}, row{2, 0, 0.5}, row{4, 0, 0.75},
                      row{3, 1, 1.0}, row{0, 0, 1.0}}) {
    EXPECT_EQ(WrongShare(r.ties, r.first), r.share) << int(r.ties) << " " << int(r.first);
  }
}

TEST(density_evolution_test, stopping_rules) {
  evolution_end end = evolution_end::limit;
  // Below 1e-7 but with a message partly wrong: a population under 10^7
  // must have none.
  EXPECT_FALSE(RunEnds({0.5, 5e-8}, 0.5, 1000000, 1000, end));
  // Half a wrong message in 10^7 is a rate of 5e-8, and at this population being below 1e-7 is
  // enough.
  EXPECT_TRUE(RunEnds({0.5, 5e-8}, 0.5, 10000000, 1000, end));
  EXPECT_EQ(end, evolution_end::converged);
  EXPECT_TRUE(RunEnds({0.5, 0.0}, 0.0, 1000, 1000, end));
  EXPECT_EQ(end, evolution_end::converged);
  // Three rates meet a limit of three iterations.
  EXPECT_TRUE(RunEnds({0.5, 0.4, 0.3}, 3.0, 10, 3, end));
  EXPECT_EQ(end, evolution_end::limit);
  // 100 rates: the last 50 falling on average is no fixed point; level is.
  std::vector<double> falling(100);
  // The rates fall from 0.2 to 0.101; the first fifty average 0.1755 and the last fifty 0.1255.
  for (int i = 0; i < 100; ++i) {
    falling[i] = 0.2 - 0.001 * i;
  }
  EXPECT_FALSE(RunEnds(falling, 1.0, 1000, 1000, end));
  std::vector<double> level(100, 0.1);
  EXPECT_TRUE(RunEnds(level, 1.0, 1000, 1000, end));
  EXPECT_EQ(end, evolution_end::fixed_point);
  // With 99 rates the two windows are one short, so even a level run goes on.
  level.pop_back();
  EXPECT_FALSE(RunEnds(level, 1.0, 1000, 1000, end));
}

TEST(density_evolution_test, node_degrees_from_edge_weights) {
  // The lists end at -1, and a degree of weight 0 is dropped. Dividing edge weight by degree gives
  // node shares 0.5 / 2 = 0.25 and 0.5 / 4 = 0.125, which sum to 0.375.
  const int degree[] = {2, 4, 5, -1};
  const double weight[] = {0.5, 0.5, 0.0, -1.0};
  const degree_sampler s = NodeDegrees(degree, weight, "variable");
  ASSERT_EQ(s.degrees, (std::vector<int>{2, 4}));
  EXPECT_DOUBLE_EQ(s.cumulative[0], 0.25 / 0.375);
  // Exactly 1, not merely close, so that a uniform draw below 1 always finds a degree.
  EXPECT_EQ(s.cumulative[1], 1.0);
  EXPECT_EQ(s.Largest(), 4);
}

TEST(density_evolution_test, block_streams_are_distinct) {
  std::set<std::uint64_t> firsts;
  int count = 0;
  for (std::uint32_t k = 0; k < 4; ++k) {
    for (auto phase :
         {evolution_phase::initial, evolution_phase::check, evolution_phase::variable}) {
      for (std::uint64_t b = 0; b < 5; ++b) {
        // The first outputs of 4 * 3 * 5 = 60 streams must all differ; a repeated one would leave
        // the set smaller than the count.
        firsts.insert(BlockStream(1, k, phase, b).Next());
        ++count;
      }
    }
  }
  EXPECT_EQ(static_cast<int>(firsts.size()), count);
  xoshiro256ss_generator expected;
  // Pins the derivation itself: the generator is seeded with splitmix64 of the block's stream
  // value.
  expected.Seed(splitmix64(BlockStreamValue(7, 3, evolution_phase::check, 2)));
  EXPECT_EQ(BlockStream(7, 3, evolution_phase::check, 2).Next(), expected.Next());
}

}  // namespace

namespace {

// The log-domain decoders' populations: independent of the threads, and
// converging on a clean channel while failing on a noisy one.
TEST(density_evolution_test, log_domain_decoders_evolve_as_their_node_updates_say) {
  for (const char* text : {"ems:3:0.5", "minmax:4"}) {
    SCOPED_TRACE(text);
    decoder_choice choice;
    ASSERT_TRUE(ParseDecoderChoice(text, choice));
    ASSERT_TRUE(ResolveDecoderChoice(choice, 4));
    auto run = [&](int threads, double snr_db, int iterations) {
      auto code = CodeFromText(CODE_3_6_GF4);
      thread_pool pool(threads);
      density_evolution de(code->ensemble, SMALL_POPULATION, pool, false, choice);
      return EvolveAt(de, *code, 'G', snr_db, iterations, 5);
    };
    const evolution_result one = run(1, 7.0, 8);
    EXPECT_EQ(run(3, 7.0, 8).rates, one.rates);
    EXPECT_EQ(run(2, 12.0, 200).end, evolution_end::converged);
    const evolution_result noisy = run(2, 2.0, 1000);
    EXPECT_EQ(noisy.end, evolution_end::fixed_point);
    EXPECT_GT(noisy.rates.back(), 0.1);
  }
}

}  // namespace
