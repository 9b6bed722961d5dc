// Tests of the systematic encoder: the code's dimension against the sparse
// rank, codewords that satisfy every check, information read back from the
// codeword and from a noiseless decoding, refused inputs, and the time at
// N = 10^5.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <vector>

#include "code/encoder.h"
#include "code/graph.h"
#include "code/graph_rank.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "decoder/decoder.h"
#include "gf/gfq.h"

namespace {

struct degrees {
  std::vector<int> degree;
  std::vector<double> weight;
};

const degrees REGULAR_2 = {{2, -1}, {1.0, -1.0}};
const degrees REGULAR_3 = {{3, -1}, {1.0, -1.0}};
const degrees REGULAR_4 = {{4, -1}, {1.0, -1.0}};
const degrees REGULAR_6 = {{6, -1}, {1.0, -1.0}};
const degrees MIXED_LAMBDA = {{2, 3, 8, -1}, {0.3, 0.5, 0.2, -1.0}};
const degrees MIXED_RHO = {{5, 7, -1}, {0.6, 0.4, -1.0}};

bipartite_graph RandomGraph(int q, int N, const degrees& lambda, const degrees& rho,
                            std::uint32_t seed) {
  GFq::Initialize(q);
  SeedGenerator(seed);
  run_seeding seeding = run_seeding::Repeatable(seed);
  seeding.StartRun(1);
  bipartite_graph graph;
  testing::internal::CaptureStderr();
  graph.Generate(N, lambda.degree.data(), lambda.weight.data(), rho.degree.data(),
                 rho.weight.data(), seeding);
  testing::internal::GetCapturedStderr();
  return graph;
}

std::vector<int> RandomInformation(int K, int q) {
  std::vector<int> information(static_cast<std::size_t>(K));
  for (int& symbol : information) {
    symbol = uniform_int(q);
  }
  return information;
}

class quiet_observer : public decode_observer {
 public:
  void InitialRate(double) override {}
  void Iteration(int, double) override {}
};

// The decisions of flooding BP with the parity stop when every channel
// message all but certainly names the symbol of `word`.
std::vector<symbol_value> NoiselessDecisions(const bipartite_graph& graph,
                                             const std::vector<int>& word, int q,
                                             decode_result& result) {
  bp_decoder decoder;
  decoder.Reserve({graph.N, graph.M, graph.E});
  decoder.Attach(graph);
  for (int v = 0; v < graph.N; ++v) {
    const std::span<double> message = decoder.ChannelMessage(v);
    for (int a = 0; a < q; ++a) {
      message[a] = a == word[v] ? 1.0 - 1e-3 * (q - 1) : 1e-3;
    }
    for (int p = graph.variable_start[v]; p < graph.variable_start[v + 1]; ++p) {
      const std::span<double> rightbound = decoder.Rightbound(graph.variable_edges[p]);
      std::copy(message.begin(), message.end(), rightbound.begin());
    }
  }
  quiet_observer observer;
  result = decoder.Decode(20, observer, stop_rule::parity);
  std::vector<symbol_value> decisions;
  decoder.FinalDecisions(decisions);
  return decisions;
}

// Random graphs of several shapes: the dimension is N - rank, the
// information positions are distinct and increasing, every codeword
// satisfies every check and carries its information at those positions,
// distinct information gives distinct codewords, and BP on noiseless
// messages stops at once on the codeword.
TEST(encoder_test, round_trip_on_random_graphs) {
  struct shape {
    const degrees* lambda;
    const degrees* rho;
    int N;
  };
  const shape shapes[] = {{&REGULAR_3, &REGULAR_6, 400},
                          {&REGULAR_2, &REGULAR_4, 300},
                          {&MIXED_LAMBDA, &MIXED_RHO, 500}};
  std::uint32_t seed = 11;
  for (int q : {2, 16, 64}) {
    for (const shape& s : shapes) {
      SCOPED_TRACE(testing::Message() << "q = " << q << ", N = " << s.N);
      const bipartite_graph graph = RandomGraph(q, s.N, *s.lambda, *s.rho, ++seed);
      systematic_encoder encoder(graph);
      EXPECT_EQ(encoder.Rank(), GraphRank(graph));
      EXPECT_EQ(encoder.K(), graph.N - GraphRank(graph));
      const std::vector<int>& positions = encoder.InformationPositions();
      ASSERT_EQ(static_cast<int>(positions.size()), encoder.K());
      for (std::size_t i = 1; i < positions.size(); ++i) {
        EXPECT_LT(positions[i - 1], positions[i]);
      }
      std::set<std::vector<int>> codewords;
      for (int frame = 0; frame < 3; ++frame) {
        const std::vector<int> information = RandomInformation(encoder.K(), q);
        std::vector<int> codeword(static_cast<std::size_t>(graph.N), -1);
        ASSERT_EQ(encoder.Encode(information, codeword), "");
        EXPECT_TRUE(encoder.Satisfies(codeword));
        for (int i = 0; i < encoder.K(); ++i) {
          ASSERT_EQ(codeword[positions[i]], information[i]);
        }
        codewords.insert(codeword);
        decode_result result;
        const std::vector<symbol_value> decisions = NoiselessDecisions(graph, codeword, q, result);
        EXPECT_EQ(result.stop, stop_reason::satisfied);
        for (int i = 0; i < encoder.K(); ++i) {
          ASSERT_EQ(decisions[positions[i]], information[i]);
        }
      }
      EXPECT_EQ(codewords.size(), 3U);
    }
  }
}

// A matrix whose peeling leaves checks over: a complete (3, 3) graph over
// GF(2) has rank 1, so two of its three checks fix nothing; a check with a
// double edge adds up to 0 over GF(2) and constrains nothing.
TEST(encoder_test, dependent_and_cancelled_checks) {
  GFq::Initialize(2);
  bipartite_graph graph;
  graph.N = 3;
  graph.M = 3;
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 3; ++v) {
      graph.edge_check.push_back(c);
      graph.edge_variable.push_back(v);
      graph.edge_label.push_back(1);
    }
  }
  graph.E = 9;
  graph.check_start = {0, 3, 6, 9};
  graph.check_edges = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  graph.variable_start = {0, 3, 6, 9};
  graph.variable_edges = {0, 3, 6, 1, 4, 7, 2, 5, 8};
  graph.coset_symbol = {0, 0, 0};
  systematic_encoder complete(graph);
  EXPECT_EQ(complete.Rank(), 1);
  EXPECT_EQ(complete.K(), 2);
  std::vector<int> codeword(3);
  ASSERT_EQ(complete.Encode(std::vector<int>{1, 1}, codeword), "");
  EXPECT_TRUE(complete.Satisfies(codeword));

  // Check 0 holds variable 0 twice, check 1 joins variables 1 and 2.
  bipartite_graph doubled;
  doubled.N = 3;
  doubled.M = 2;
  doubled.E = 4;
  doubled.edge_check = {0, 0, 1, 1};
  doubled.edge_variable = {0, 0, 1, 2};
  doubled.edge_label = {1, 1, 1, 1};
  doubled.check_start = {0, 2, 4};
  doubled.check_edges = {0, 1, 2, 3};
  doubled.variable_start = {0, 2, 3, 4};
  doubled.variable_edges = {0, 1, 2, 3};
  doubled.coset_symbol = {0, 0, 0};
  systematic_encoder cancelled(doubled);
  EXPECT_EQ(cancelled.Rank(), 1);
  EXPECT_EQ(cancelled.K(), 2);
  ASSERT_EQ(cancelled.Encode(std::vector<int>{1, 1}, codeword), "");
  EXPECT_EQ(codeword[1], codeword[2]);
}

// Wrong lengths and symbols outside the field are refused with a reason and
// leave no codeword claimed valid.
TEST(encoder_test, refuses_bad_input) {
  const bipartite_graph graph = RandomGraph(16, 60, REGULAR_3, REGULAR_6, 5);
  systematic_encoder encoder(graph);
  std::vector<int> codeword(static_cast<std::size_t>(graph.N));
  const std::vector<int> short_information(static_cast<std::size_t>(encoder.K() - 1), 0);
  EXPECT_NE(encoder.Encode(short_information, codeword).find("information symbols given"),
            std::string::npos);
  std::vector<int> information(static_cast<std::size_t>(encoder.K()), 0);
  std::vector<int> short_codeword(static_cast<std::size_t>(graph.N - 1));
  EXPECT_NE(encoder.Encode(information, short_codeword), "");
  for (int bad : {-1, 16}) {
    information[3] = bad;
    EXPECT_EQ(encoder.Encode(information, codeword),
              "information symbol 4 (" + std::to_string(bad) + ") is not an element of GF(16)");
  }
}

// The instrumented builds take a fifth of the size: the set-up grows with the
// cube of the gap, which grows with N.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int LARGE_N = 20000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int LARGE_N = 20000;
#else
constexpr int LARGE_N = 100000;
#endif
#else
constexpr int LARGE_N = 100000;
#endif

// A (3, 6) graph of 10^5 symbols over GF(64) is prepared and encoded in
// seconds (about 4 s for the set-up and 4 ms per codeword in an optimised
// build, gap 1,799).
TEST(encoder_test, large_graph_in_seconds) {
  const bipartite_graph graph = RandomGraph(64, LARGE_N, REGULAR_3, REGULAR_6, 29);
  const auto start = std::chrono::steady_clock::now();
  systematic_encoder encoder(graph);
  const auto prepared = std::chrono::steady_clock::now();
  std::vector<int> codeword(static_cast<std::size_t>(graph.N));
  ASSERT_EQ(encoder.Encode(RandomInformation(encoder.K(), 64), codeword), "");
  const auto encoded = std::chrono::steady_clock::now();
  EXPECT_TRUE(encoder.Satisfies(codeword));
  const double prepare_seconds = std::chrono::duration<double>(prepared - start).count();
  const double encode_seconds = std::chrono::duration<double>(encoded - prepared).count();
  std::printf("N = %d, K = %d, gap %d: prepared in %.3f s, encoded in %.4f s\n", graph.N,
              encoder.K(), encoder.Gap(), prepare_seconds, encode_seconds);
  EXPECT_LT(prepare_seconds + encode_seconds, 60.0);
}

}  // namespace
