// Tests of the public library: fields as objects, graphs from edges and
// files, the encoder's round trip through noiseless and noisy decoding, the
// decoder against the simulator's own decoding of the same likelihoods, the
// refusals as nbldpc::error, and decoders on separate threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channel/binary_image_channel.h"
#include "channel/real_vector.h"
#include "code/mapping.h"
#include "common/random.h"
#include "decoder/decoder.h"
#include "decoder/general_decoder.h"
#include "gf/gfq.h"
#include "library/graph_data.h"
#include "nbldpc/nbldpc.h"

namespace {

// A random graph with every variable node of degree dv and every check node
// of degree dc (N dv / dc checks), labels uniform nonzero, from `seed`.
nbldpc::graph RegularGraph(int q, int N, int dv, int dc, unsigned seed) {
  std::mt19937 random(seed);
  const int M = N * dv / dc;
  std::vector<int> sockets;
  for (int c = 0; c < M; ++c) {
    for (int k = 0; k < dc; ++k) {
      sockets.push_back(c);
    }
  }
  std::shuffle(sockets.begin(), sockets.end(), random);
  std::vector<nbldpc::edge> edges;
  for (int j = 0; j < N * dv; ++j) {
    edges.push_back({j / dv, sockets[j], 1 + static_cast<int>(random() % (q - 1))});
  }
  return nbldpc::graph(q, N, M, edges);
}

std::vector<int> RandomInformation(int K, int q, std::mt19937& random) {
  std::vector<int> information(static_cast<std::size_t>(K));
  for (int& symbol : information) {
    symbol = static_cast<int>(random() % q);
  }
  return information;
}

// The received BPSK values of a codeword's binary image with Gaussian noise.
std::vector<double> Received(const std::vector<int>& codeword, int q, double sigma,
                             std::mt19937& random) {
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> received = nbldpc::binary_image_of(codeword, q);
  for (double& y : received) {
    y += noise(random);
  }
  return received;
}

template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const nbldpc::error& e) {
    return e.what();
  }
  return "no error";
}

TEST(library_field_test, arithmetic_of_each_field) {
  for (int q : {2, 3, 4, 7, 16, 64, 256, 4093}) {
    SCOPED_TRACE(q);
    const nbldpc::field f(q);
    EXPECT_EQ(f.q(), q);
    for (int a = 0; a < q; ++a) {
      EXPECT_EQ(f.add(a, f.negate(a)), 0);
      EXPECT_EQ(f.multiply(a, 1), a);
      if (a != 0) {
        EXPECT_EQ(f.multiply(a, f.inverse(a)), 1);
      }
      for (int b = 0; b < q; ++b) {
        EXPECT_EQ(f.add(a, b), f.add(b, a));
        EXPECT_EQ(f.multiply(a, b), f.multiply(b, a));
      }
    }
  }
  EXPECT_EQ(nbldpc::field(64).bits_per_symbol(), 6);
  EXPECT_EQ(nbldpc::field(2).bits_per_symbol(), 1);
  EXPECT_EQ(nbldpc::field(7).bits_per_symbol(), 0);
  EXPECT_EQ(nbldpc::field(4096).bits_per_symbol(), 12);
  // x^8 + x^4 + x^3 + x + 1 is not primitive (x has order 51); x^8 + x^6 +
  // x^5 + x + 1 is.
  EXPECT_NE(ErrorOf([] { nbldpc::field f(256, 0x11b); }).find("not a primitive polynomial"),
            std::string::npos);
  const nbldpc::field other(256, 0x163);
  EXPECT_EQ(other.polynomial(), 0x163);
  EXPECT_EQ(other.multiply(0x80, 2), 0x63);
  EXPECT_EQ(nbldpc::field(256).multiply(0x80, 2), 0x1d);
  for (int q : {0, 1, 6, 4095, 8192}) {
    EXPECT_NE(ErrorOf([q] { nbldpc::field f(q); }).find("is not supported"), std::string::npos);
  }
}

TEST(library_graph_test, edges_text_file_and_rank) {
  const nbldpc::graph g = RegularGraph(16, 120, 3, 6, 3);
  EXPECT_EQ(g.variables(), 120);
  EXPECT_EQ(g.checks(), 60);
  EXPECT_EQ(g.edge_count(), 360);
  const nbldpc::graph parsed = nbldpc::graph::parse(g.text());
  EXPECT_EQ(parsed.text(), g.text());
  EXPECT_EQ(parsed.rank(), g.rank());
  EXPECT_GE(g.rank(), 1);
  EXPECT_DOUBLE_EQ(g.true_rate(), 1.0 - g.rank() / 120.0);

  const std::string path = testing::TempDir() + "library_graph_test.graph";
  g.write(path);
  const nbldpc::graph read = nbldpc::graph::read(path);
  EXPECT_EQ(read.text(), g.text());
  std::remove(path.c_str());
  EXPECT_EQ(read.edges().size(), 360U);
}

TEST(library_graph_test, refusals) {
  struct bad_graph {
    int q, N, M;
    std::vector<nbldpc::edge> edges;
    const char* message;
  };
  const bad_graph cases[] = {
      {16, 2, 1, {{2, 0, 1}}, "outside a graph of 2 variable and 1 check nodes"},
      {16, 2, 1, {{0, 1, 1}}, "outside a graph"},
      {16, 2, 1, {{0, 0, 0}}, "not a nonzero element of GF(16)"},
      {16, 2, 1, {{0, 0, 16}}, "not a nonzero element of GF(16)"},
      {12, 2, 1, {{0, 0, 1}}, "GF(12) is not supported"},
      {16, -1, 1, {}, "not negative"},
  };
  for (const bad_graph& c : cases) {
    EXPECT_NE(ErrorOf([&] { nbldpc::graph g(c.q, c.N, c.M, c.edges); }).find(c.message),
              std::string::npos)
        << c.message;
  }
  EXPECT_EQ(ErrorOf([] {
              nbldpc::graph::parse("2 1 16\n1 1\n", "short");
            }).rfind("Graph file short: ", 0),
            0U);
  EXPECT_EQ(ErrorOf([] {
              nbldpc::graph::read("/nonexistent/graph");
            }).rfind("Cannot open the graph file /nonexistent/graph: ", 0),
            0U);
  const nbldpc::graph g = RegularGraph(4, 12, 2, 4, 1);
  EXPECT_NE(ErrorOf([&] { g.write("/nonexistent/dir/graph"); }).find("Cannot write"),
            std::string::npos);
}

// encode -> every check satisfied -> noiseless and mildly noisy decoding by
// every decoder -> the same information, at q = 2, 16 and 64.
TEST(library_codec_test, round_trip_through_the_decoders) {
  std::mt19937 random(7);
  for (int q : {2, 16, 64}) {
    SCOPED_TRACE(q);
    const nbldpc::graph g = RegularGraph(q, 240, 3, 6, static_cast<unsigned>(q));
    nbldpc::encoder encoder(g);
    EXPECT_EQ(encoder.rank(), g.rank());
    EXPECT_EQ(encoder.k(), 240 - g.rank());
    const std::string nm = std::to_string(std::min(q, 8));
    for (const std::string& algorithm : {std::string("bp"), "ems:" + nm + ":0.5", "minmax:" + nm}) {
      for (bool layered : {false, true}) {
        SCOPED_TRACE(algorithm + (layered ? " layered" : " flooding"));
        nbldpc::decoder_options options;
        options.algorithm = algorithm;
        options.layered = layered;
        options.iterations = 30;
        nbldpc::decoder decoder(g, options);
        const std::vector<int> information = RandomInformation(encoder.k(), q, random);
        const std::vector<int> codeword = encoder.encode(information);
        ASSERT_TRUE(encoder.is_codeword(codeword));
        EXPECT_EQ(encoder.information_of(codeword), information);
        // Noiseless: the input itself satisfies every check.
        const std::vector<double> clean =
            nbldpc::binary_image_llrs(nbldpc::binary_image_of(codeword, q), 0.5);
        nbldpc::decode_result result = decoder.decode(clean, nbldpc::soft_input::bit_llrs);
        EXPECT_TRUE(result.satisfied);
        EXPECT_EQ(result.iterations, 0);
        EXPECT_EQ(result.decisions, codeword);
        // Noisy at sigma 0.5 (about 6 dB): decoded in a few iterations.
        const std::vector<double> llrs =
            nbldpc::binary_image_llrs(Received(codeword, q, 0.5, random), 0.5);
        result = decoder.decode(llrs, nbldpc::soft_input::bit_llrs);
        EXPECT_TRUE(result.satisfied);
        EXPECT_EQ(encoder.information_of(result.decisions), information);
        // The same as log-likelihoods per symbol.
        const nbldpc::decode_result by_symbol =
            decoder.decode(nbldpc::symbol_log_likelihoods_from_bits(llrs, q),
                           nbldpc::soft_input::symbol_log_likelihoods);
        EXPECT_EQ(by_symbol.decisions, result.decisions);
      }
    }
  }
}

// The library's decoder and the simulator's own decoding of the binary-image
// channel's likelihoods of the same received values give the same decisions
// and iterations, through belief propagation and through extended min-sum.
TEST(library_codec_test, same_decisions_as_the_simulator) {
  const int q = 64;
  const double sigma = 0.85;
  const nbldpc::graph g = RegularGraph(q, 96, 2, 4, 11);
  nbldpc::encoder encoder(g);
  std::mt19937 random(5);
  const bipartite_graph& core_graph = g.data().graph;
  for (const char* algorithm : {"bp", "ems:16:0.5"}) {
    SCOPED_TRACE(algorithm);
    nbldpc::decoder_options options;
    options.algorithm = algorithm;
    options.iterations = 25;
    nbldpc::decoder decoder(g, options);
    int iterated_frames = 0;
    for (int frame = 0; frame < 20; ++frame) {
      const std::vector<int> codeword = encoder.encode(RandomInformation(encoder.k(), q, random));
      const std::vector<double> received = Received(codeword, q, sigma, random);

      GFq::Initialize(q);
      binary_image_channel channel(6, sigma);
      mapping map;
      map.q = q;
      std::vector<double> log_likelihoods(static_cast<std::size_t>(96) * q);
      for (int v = 0; v < 96; ++v) {
        channel.SymbolLogLikelihoods(GFq(0), map, std::span<const double>(&received[v * 6], 6),
                                     std::span<double>(&log_likelihoods[v * q], q));
      }
      const nbldpc::decode_result api = decoder.decode(log_likelihoods);

      real_vector outputs;
      outputs.Resize(static_cast<int>(received.size()));
      std::copy(received.begin(), received.end(), outputs.elements);
      class : public decode_observer {
        void InitialRate(double) override {}
        void Iteration(int, double) override {}
      } observer;
      SeedGenerator(options.tie_seed);
      std::vector<symbol_value> decisions;
      ::decode_result core;
      if (std::string(algorithm) == "bp") {
        bp_decoder simulator;
        simulator.Attach(core_graph);
        simulator.Init_Messages(channel, map, outputs);
        core = simulator.Decode(options.iterations, observer, stop_rule::parity);
        simulator.FinalDecisions(decisions);
      } else {
        decoder_choice choice;
        ASSERT_TRUE(ParseDecoderChoice(algorithm, choice));
        ASSERT_TRUE(ResolveDecoderChoice(choice, q));
        general_decoder simulator(choice);
        simulator.Attach(core_graph);
        simulator.Init_Messages(channel, map, outputs);
        core = simulator.Decode(options.iterations, observer, stop_rule::parity);
        simulator.FinalDecisions(decisions);
      }
      EXPECT_EQ(api.iterations, static_cast<int>(core.rates.size()));
      EXPECT_EQ(api.satisfied, core.stop == stop_reason::satisfied);
      EXPECT_EQ(api.decisions, std::vector<int>(decisions.begin(), decisions.end()));
      iterated_frames += api.iterations > 0 ? 1 : 0;
    }
    // The noise is strong enough that frames need iterations.
    EXPECT_GT(iterated_frames, 10);
  }
}

TEST(library_codec_test, refusals) {
  const nbldpc::graph g = RegularGraph(16, 24, 3, 6, 2);
  nbldpc::encoder encoder(g);
  nbldpc::decoder decoder(g);
  const int K = encoder.k();
  struct refusal {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  std::vector<double> llrs(24 * 4, 1.0);
  std::vector<double> with_nan = llrs;
  with_nan[9] = std::nan("");
  std::vector<double> zero_likelihoods(24 * 16, 1.0);
  std::fill_n(zero_likelihoods.begin() + 16, 16, 0.0);
  const refusal cases[] = {
      {"short information", [&] { encoder.encode(std::vector<int>(K - 1, 0)); },
       "information symbols given, the code takes"},
      {"symbol outside the field", [&] { encoder.encode(std::vector<int>(K, 16)); },
       "information symbol 1 (16) is not an element of GF(16)"},
      {"short codeword", [&] { (void)encoder.information_of(std::vector<int>(23, 0)); },
       "23 codeword symbols given, the code has 24"},
      {"short soft input",
       [&] { decoder.decode(std::vector<double>(95, 0.0), nbldpc::soft_input::bit_llrs); },
       "95 soft values given, the code takes 96 (4 for each of 24 symbols)"},
      {"a NaN", [&] { decoder.decode(with_nan, nbldpc::soft_input::bit_llrs); },
       "soft value 10 (symbol 3) is not a number"},
      {"likelihoods all 0",
       [&] { decoder.decode(zero_likelihoods, nbldpc::soft_input::symbol_likelihoods); },
       "the likelihoods of symbol 2 are all 0"},
      {"unknown decoder",
       [&] {
         nbldpc::decoder d(g, {"turbo", false, 10, 1});
       },
       "invalid decoder \"turbo\" for GF(16)"},
      {"NM above q",
       [&] {
         nbldpc::decoder d(g, {"ems:17:0.5", false, 10, 1});
       },
       "invalid decoder \"ems:17:0.5\""},
      {"negative iterations",
       [&] {
         nbldpc::decoder d(g, {"bp", false, -1, 1});
       },
       "must not be negative"},
      {"zero sigma", [&] { nbldpc::binary_image_llrs(llrs, 0.0); }, "positive finite"},
      {"bits of GF(3)", [&] { nbldpc::binary_image_of(std::vector<int>{0}, 3); }, "not GF(3)"},
      {"partial symbol of bits",
       [&] { nbldpc::symbol_log_likelihoods_from_bits(std::vector<double>(5, 0.0), 16); },
       "no whole number of symbols of 4 bits"},
  };
  for (const refusal& c : cases) {
    EXPECT_NE(ErrorOf(c.call).find(c.message), std::string::npos)
        << c.what << ": " << ErrorOf(c.call);
  }
  // A prime field decodes symbol log-likelihoods but has no binary image.
  const nbldpc::graph prime = RegularGraph(7, 12, 2, 4, 4);
  nbldpc::decoder prime_decoder(prime);
  EXPECT_NE(ErrorOf([&] {
              prime_decoder.decode(std::vector<double>(12 * 3, 0.0), nbldpc::soft_input::bit_llrs);
            }).find("bit log-likelihood ratios need a field of 2^m elements"),
            std::string::npos);
  std::vector<double> zero_likeliest(12 * 7, -5.0);
  for (int v = 0; v < 12; ++v) {
    zero_likeliest[v * 7] = 0.0;
  }
  const nbldpc::decode_result zero = prime_decoder.decode(zero_likeliest);
  EXPECT_TRUE(zero.satisfied);
  EXPECT_EQ(zero.decisions, std::vector<int>(12, 0));
}

// Decoders of fields of different sizes on separate threads give what they
// give one after another.
TEST(library_codec_test, separate_decoders_on_separate_threads) {
  struct job {
    nbldpc::graph graph;
    std::vector<std::vector<double>> frames;
    std::vector<std::vector<int>> serial, threaded;
  };
  std::vector<job> jobs;
  std::mt19937 random(13);
  for (int q : {4, 64}) {
    job j{RegularGraph(q, 96, 2, 4, static_cast<unsigned>(q + 1)), {}, {}, {}};
    nbldpc::encoder encoder(j.graph);
    for (int frame = 0; frame < 10; ++frame) {
      const std::vector<int> codeword = encoder.encode(RandomInformation(encoder.k(), q, random));
      j.frames.push_back(nbldpc::binary_image_llrs(Received(codeword, q, 0.8, random), 0.8));
    }
    nbldpc::decoder decoder(j.graph);
    for (const std::vector<double>& frame : j.frames) {
      j.serial.push_back(decoder.decode(frame, nbldpc::soft_input::bit_llrs).decisions);
    }
    jobs.push_back(std::move(j));
  }
  std::vector<std::thread> threads;
  for (job& j : jobs) {
    threads.emplace_back([&j] {
      nbldpc::decoder decoder(j.graph);
      for (const std::vector<double>& frame : j.frames) {
        j.threaded.push_back(decoder.decode(frame, nbldpc::soft_input::bit_llrs).decisions);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const job& j : jobs) {
    EXPECT_EQ(j.threaded, j.serial);
  }
}

}  // namespace
