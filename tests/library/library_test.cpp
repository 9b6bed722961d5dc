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
  // The division is exact in the calls below, as in 120 * 3 / 6 = 60, and it has to be: a
  // remainder would leave fewer than N * dv sockets, and the edge loop would read past their end.
  const int M = N * dv / dc;
  // One entry for each edge end on the check side, so check c stands here dc times. Shuffling the
  // list and dealing it out in order joins the nodes at random while both degrees stay exact.
  std::vector<int> sockets;
  for (int c = 0; c < M; ++c) {
    for (int k = 0; k < dc; ++k) {
      sockets.push_back(c);
    }
  }
  std::shuffle(sockets.begin(), sockets.end(), random);
  std::vector<nbldpc::edge> edges;
  for (int j = 0; j < N * dv; ++j) {
    // Edge j belongs to variable j / dv, so with dv = 3 edges 0 to 2 go to variable 0 and edges 3
    // to 5 to variable 1. The label 1 + r % (q - 1) lies in 1 .. q - 1 and is never zero. Nothing
    // keeps two edges of one variable from drawing the same check.
    edges.push_back({j / dv, sockets[j], 1 + static_cast<int>(random() % (q - 1))});
  }
  return nbldpc::graph(q, N, M, edges);
}

// The generator comes by reference and moves on with every symbol drawn, so successive calls give
// different words while a test as a whole repeats from its seed.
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
  // One noise value is drawn per bit of the image, which is log2(q) per code symbol; q must
  // therefore be a power of two here.
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> received = nbldpc::binary_image_of(codeword, q);
  for (double& y : received) {
    y += noise(random);
  }
  return received;
}

// Turns a refusal into text that can be searched. Without an exception it returns "no error",
// which contains none of the expected fragments, so a missing refusal fails the test. Exceptions
// of unrelated types are not caught here and reach the test framework.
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
  // Primes and powers of two, from the smallest field up to the largest prime below 4096. The
  // inner loops try each pair of elements, about 16.8 million for 4093.
  for (int q : {2, 3, 4, 7, 16, 64, 256, 4093}) {
    SCOPED_TRACE(q);
    const nbldpc::field f(q);
    EXPECT_EQ(f.q(), q);
    for (int a = 0; a < q; ++a) {
      EXPECT_EQ(f.add(a, f.negate(a)), 0);
      EXPECT_EQ(f.multiply(a, 1), a);
      // Zero has no inverse, so it is left out.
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
  // A field whose size is not a power of two has no whole number of bits per symbol and reports 0.
  EXPECT_EQ(nbldpc::field(7).bits_per_symbol(), 0);
  EXPECT_EQ(nbldpc::field(4096).bits_per_symbol(), 12);
  // x^8 + x^4 + x^3 + x + 1 is not primitive (x has order 51); x^8 + x^6 +
  // x^5 + x + 1 is.
  EXPECT_NE(ErrorOf([] { nbldpc::field f(256, 0x11b); }).find("not a primitive polynomial"),
            std::string::npos);
  const nbldpc::field other(256, 0x163);
  EXPECT_EQ(other.polynomial(), 0x163);
  // 0x80 times 2 is x^8 = 0x100, which one reduction brings back to a byte: 0x100 xor 0x163 =
  // 0x63. The next line gets 0x1d in the default field, so the two objects reduce by different
  // polynomials at the same time.
  EXPECT_EQ(other.multiply(0x80, 2), 0x63);
  EXPECT_EQ(nbldpc::field(256).multiply(0x80, 2), 0x1d);
  // 0 and 1 are too small, 6 and 4095 = 9 * 5 * 7 * 13 are no prime powers, and 8192 = 2^13 is a
  // power of two but above the largest size.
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
  // Comparing the texts compares sizes, connections and labels in one step, without relying on the
  // order in which edges() lists them.
  EXPECT_EQ(parsed.text(), g.text());
  EXPECT_EQ(parsed.rank(), g.rank());
  EXPECT_GE(g.rank(), 1);
  // The rate follows from the rank and not from the 60 checks, because dependent checks remove no
  // further codewords. It is at least 1 - 60 / 120 = 0.5.
  EXPECT_DOUBLE_EQ(g.true_rate(), 1.0 - g.rank() / 120.0);

  const std::string path = testing::TempDir() + "library_graph_test.graph";
  g.write(path);
  const nbldpc::graph read = nbldpc::graph::read(path);
  EXPECT_EQ(read.text(), g.text());
  std::remove(path.c_str());
  EXPECT_EQ(read.edges().size(), 360U);
}

// A graph file over another primitive polynomial keeps it: its field, its
// text and the encoder's arithmetic are those of that polynomial.
TEST(library_graph_test, named_polynomial_is_kept) {
  // Two variables, one check, GF(8) with 13 = binary 1101, that is x^3 + x^2 + 1. The single check
  // has label 3 on the first symbol and 5 on the second.
  const nbldpc::graph g = nbldpc::graph::parse("2 1 8 polynomial 13\n1 1\n2\n1 3 2 5\n");
  EXPECT_EQ(g.field().polynomial(), 13);
  EXPECT_NE(g.text().find("polynomial 13"), std::string::npos);
  EXPECT_EQ(nbldpc::graph::parse(g.text()).text(), g.text());
  nbldpc::encoder encoder(g);
  ASSERT_EQ(encoder.k(), 1);
  // The information must be nonzero: the zero codeword would satisfy the check over either
  // polynomial and could not tell them apart.
  const std::vector<int> codeword = encoder.encode(std::vector<int>{1});
  const nbldpc::field own(8, 13);
  const nbldpc::field other(8);
  // For example {1, 4} is a codeword over polynomial 13: there 5 * 4 = 3, and 3 * 1 = 3 cancels
  // it. Over x^3 + x + 1 the product 5 * 4 is 2, and the sum is 3 xor 2 = 1. Only products that
  // need a reduction show the difference.
  EXPECT_EQ(own.add(own.multiply(3, codeword[0]), own.multiply(5, codeword[1])), 0);
  EXPECT_NE(other.add(other.multiply(3, codeword[0]), other.multiply(5, codeword[1])), 0);
}

TEST(library_graph_test, refusals) {
  struct bad_graph {
    int q, N, M;
    std::vector<nbldpc::edge> edges;
    const char* message;
  };
  // Nodes count from 0, so variable 2 of 2 and check 1 of 1 are each the first index out of range,
  // and 16 is the first label outside GF(16). The negative size comes without edges, so no edge
  // can be the reason for its refusal.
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
  // rfind with position 0 can match only at the start of the string, so a result of 0 means that
  // the message begins with this prefix. The second argument of parse() is the name that the
  // message gives to the text.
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
// every decoder -> the same information, at q = 2, 16, 64 and 256.
TEST(library_codec_test, round_trip_through_the_decoders) {
  // One generator runs through all the loops, so adding or reordering a case changes the
  // information and the noise of the cases after it.
  std::mt19937 random(7);
  for (int q : {2, 16, 64, 256}) {
    SCOPED_TRACE(q);
    const nbldpc::graph g = RegularGraph(q, 240, 3, 6, static_cast<unsigned>(q));
    nbldpc::encoder encoder(g);
    EXPECT_EQ(encoder.rank(), g.rank());
    EXPECT_EQ(encoder.k(), 240 - g.rank());
    // The number of entries kept per message may not exceed the field size, so GF(2) gets
    // "ems:2:0.5" and the larger fields "ems:8:0.5".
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
        // Satisfied checks alone would also accept a different codeword, so the information is
        // compared as well.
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
  // The simulator is attached to the very graph inside g, so both sides work on the same edges in
  // the same order. The reference is usable only while g lives.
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

      // The core classes compute in a current field set by this call, while the library objects
      // are given theirs through the graph. It has to come before GFq(0) and the simulator's
      // decoder below.
      GFq::Initialize(q);
      // 6 is the number of bits of a GF(64) symbol, so a frame has 96 * 6 = 576 received values.
      binary_image_channel channel(6, sigma);
      mapping map;
      map.q = q;
      std::vector<double> log_likelihoods(static_cast<std::size_t>(96) * q);
      for (int v = 0; v < 96; ++v) {
        // Symbol v reads 6 received values and fills 64 log-likelihoods: for v = 2 these are
        // values 12 to 17 and entries 128 to 191.
        channel.SymbolLogLikelihoods(GFq(0), map, std::span<const double>(&received[v * 6], 6),
                                     std::span<double>(&log_likelihoods[v * q], q));
      }
      const nbldpc::decode_result api = decoder.decode(log_likelihoods);

      real_vector outputs;
      outputs.Resize(static_cast<int>(received.size()));
      std::copy(received.begin(), received.end(), outputs.elements);
      // Decode() requires an observer; this one ignores what it is told.
      class : public decode_observer {
        void InitialRate(double) override {}
        void Iteration(int, double) override {}
      } observer;
      // Seeding again for each frame lets the simulator break ties from the same starting point as
      // the library's decoder with this tie seed. Without it, equal likelihoods could be decided
      // differently on the two sides.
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
        // The text is first parsed and then resolved against q, and only then is the choice fit to
        // build a decoder. ASSERT leaves the test at a failure instead of going on with an
        // unusable choice.
        ASSERT_TRUE(ParseDecoderChoice(algorithm, choice));
        ASSERT_TRUE(ResolveDecoderChoice(choice, q));
        general_decoder simulator(choice);
        simulator.Attach(core_graph);
        simulator.Init_Messages(channel, map, outputs);
        core = simulator.Decode(options.iterations, observer, stop_rule::parity);
        simulator.FinalDecisions(decisions);
      }
      // The simulator records one rate per iteration, so the length of that list is its iteration
      // count.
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
  // Messages count from 1: index 9 is soft value 10, and with 4 bits per symbol 9 / 4 = 2 makes it
  // symbol 3.
  with_nan[9] = std::nan("");
  std::vector<double> zero_likelihoods(24 * 16, 1.0);
  // Entries 16 to 31 are the 16 likelihoods of the second symbol; the others stay at 1, so only
  // that symbol can be refused.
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
  // Element 0 of each symbol gets 0.0 and the other six -5.0. The zero word satisfies the checks
  // of any linear code, so the expected decisions are known without an encoder.
  std::vector<double> zero_likeliest(12 * 7, -5.0);
  for (int v = 0; v < 12; ++v) {
    zero_likeliest[v * 7] = 0.0;
  }
  const nbldpc::decode_result zero = prime_decoder.decode(zero_likeliest);
  EXPECT_TRUE(zero.satisfied);
  EXPECT_EQ(zero.decisions, std::vector<int>(12, 0));
}

// The largest field through the whole chain: a graph over GF(4096), its
// encoder and belief propagation, noiseless and noisy.
TEST(library_codec_test, round_trip_in_the_largest_field) {
  const int q = nbldpc::max_field_size;
  const nbldpc::graph g = RegularGraph(q, 48, 2, 4, 5);
  nbldpc::encoder encoder(g);
  EXPECT_EQ(encoder.k(), 48 - g.rank());
  // The initializer gives the algorithm, the flooding schedule and the limit of 20 iterations by
  // position, so it depends on the order of the fields in decoder_options.
  nbldpc::decoder decoder(g, {"bp", false, 20, 1});
  std::mt19937 random(11);
  const std::vector<int> information = RandomInformation(encoder.k(), q, random);
  const std::vector<int> codeword = encoder.encode(information);
  ASSERT_TRUE(encoder.is_codeword(codeword));
  const nbldpc::decode_result clean =
      decoder.decode(nbldpc::binary_image_llrs(nbldpc::binary_image_of(codeword, q), 0.5),
                     nbldpc::soft_input::bit_llrs);
  EXPECT_EQ(clean.iterations, 0);
  EXPECT_EQ(clean.decisions, codeword);
  const nbldpc::decode_result noisy =
      decoder.decode(nbldpc::binary_image_llrs(Received(codeword, q, 0.6, random), 0.6),
                     nbldpc::soft_input::bit_llrs);
  EXPECT_TRUE(noisy.satisfied);
  EXPECT_EQ(encoder.information_of(noisy.decisions), information);
}

// What each decoder of a set decodes, frame by frame.
struct decoding_job {
  nbldpc::graph graph;
  nbldpc::decoder_options options;
  std::vector<std::vector<double>> frames;
  // Filled by RunJob in the order of the frames; it has to start empty, because RunJob appends.
  std::vector<nbldpc::decode_result> results;
};

// The decoder is built and used on the calling thread, and only the given job is written, so calls
// may run at once as long as each has its own job.
void RunJob(decoding_job& j) {
  nbldpc::decoder decoder(j.graph, j.options);
  for (const std::vector<double>& frame : j.frames) {
    j.results.push_back(decoder.decode(frame, nbldpc::soft_input::bit_llrs));
  }
}

// Noisy frames near the threshold, so that decoding takes iterations, ties
// and sometimes fails.
std::vector<decoding_job> NoisyJobs() {
  std::vector<decoding_job> jobs;
  // The fixed seed makes each call return equal jobs, which the thread test relies on when it
  // compares three separately built sets.
  std::mt19937 random(13);
  const struct {
    int q;
    const char* algorithm;
    bool layered;
  } table[] = {{4, "bp", false},      {64, "bp", false},        {64, "ems:8:0.5", false},
               {16, "bp", true},      {256, "minmax:4", false}, {256, "bp", false},
               {4, "ems:4:0.3", true}};
  for (const auto& row : table) {
    // The graph depends only on q, so the two GF(64) rows share one graph and the two GF(4) rows
    // another.
    decoding_job j{RegularGraph(row.q, 96, 2, 4, static_cast<unsigned>(row.q + 1)),
                   {row.algorithm, row.layered, 20, 3},
                   {},
                   {}};
    nbldpc::encoder encoder(j.graph);
    for (int frame = 0; frame < 6; ++frame) {
      const std::vector<int> codeword =
          encoder.encode(RandomInformation(encoder.k(), row.q, random));
      // The deviation is given twice, once for the noise and once for the scale of the ratios; the
      // two must agree for the decoder to see the true reliabilities.
      j.frames.push_back(nbldpc::binary_image_llrs(Received(codeword, row.q, 0.8, random), 0.8));
    }
    jobs.push_back(std::move(j));
  }
  return jobs;
}

void ExpectSameResults(const std::vector<nbldpc::decode_result>& a,
                       const std::vector<nbldpc::decode_result>& b) {
  // A failed ASSERT returns from this function, so the loop never indexes past the shorter list.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t f = 0; f < a.size(); ++f) {
    EXPECT_EQ(a[f].decisions, b[f].decisions);
    EXPECT_EQ(a[f].iterations, b[f].iterations);
    EXPECT_EQ(a[f].satisfied, b[f].satisfied);
  }
}

// Decoders of fields of different sizes, of every kind, decoding at once on
// separate threads (two of each at the same time) give what they give one
// after another.
TEST(library_codec_test, separate_decoders_on_separate_threads) {
  std::vector<decoding_job> serial = NoisyJobs();
  for (decoding_job& j : serial) {
    RunJob(j);
  }
  std::vector<decoding_job> first = NoisyJobs();
  std::vector<decoding_job> second = NoisyJobs();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < serial.size(); ++i) {
    // std::thread copies its arguments, so std::ref is needed for the results to land in the
    // vectors. Neither vector changes size while the threads run, which keeps the references
    // valid.
    threads.emplace_back(RunJob, std::ref(first[i]));
    threads.emplace_back(RunJob, std::ref(second[i]));
  }
  for (std::thread& t : threads) {
    // The results may be read only after the join, which also orders the writes of the threads
    // before the comparison.
    t.join();
  }
  for (std::size_t i = 0; i < serial.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameResults(first[i].results, serial[i].results);
    ExpectSameResults(second[i].results, serial[i].results);
  }
}

// decode_frames on 1, 3 and 0 (all cores) threads gives what decode() gives
// frame by frame; a bad frame is refused, naming it, before any decoding.
TEST(library_codec_test, decode_frames_on_threads) {
  for (decoding_job& j : NoisyJobs()) {
    SCOPED_TRACE(j.graph.q());
    RunJob(j);
    const int N = j.graph.variables();
    std::vector<double> values;
    for (const std::vector<double>& frame : j.frames) {
      // decode_frames takes the frames end to end, so frame f starts at f times the length of one
      // frame.
      values.insert(values.end(), frame.begin(), frame.end());
    }
    const int frames = static_cast<int>(j.frames.size());
    nbldpc::decoder decoder(j.graph, j.options);
    for (int threads : {1, 3, 0}) {
      std::vector<int> decisions(static_cast<std::size_t>(frames) * N);
      const std::vector<nbldpc::decode_status> statuses =
          decoder.decode_frames(values, nbldpc::soft_input::bit_llrs, decisions, frames, threads);
      for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(std::vector<int>(decisions.begin() + f * N, decisions.begin() + (f + 1) * N),
                  j.results[f].decisions);
        EXPECT_EQ(statuses[f].iterations, j.results[f].iterations);
        EXPECT_EQ(statuses[f].satisfied, j.results[f].satisfied);
      }
    }
    // The bad value stands in the last frame, so the message must name frame 6, counted from 1,
    // and the five good frames before it must still not be decoded.
    values[values.size() - 1] = std::nan("");
    // -1 is no field element, so a single decision written before the refusal would show.
    std::vector<int> decisions(static_cast<std::size_t>(frames) * N, -1);
    EXPECT_NE(ErrorOf([&] {
                decoder.decode_frames(values, nbldpc::soft_input::bit_llrs, decisions, frames, 2);
              }).find("frame " + std::to_string(frames) + ": "),
              std::string::npos);
    EXPECT_EQ(decisions, std::vector<int>(decisions.size(), -1));
    EXPECT_NE(ErrorOf([&] {
                decoder.decode_frames(values, nbldpc::soft_input::bit_llrs, decisions, frames + 1);
              }),
              "no error");
  }
}

// simulate() counts the same on any number of threads, and refuses what it
// cannot simulate.
TEST(library_simulate_test, counts_do_not_depend_on_threads) {
  const nbldpc::graph g = RegularGraph(16, 96, 2, 4, 3);
  nbldpc::simulation_options options;
  options.iterations = 20;
  options.parity_stop = true;
  options.seed = 5;
  const nbldpc::simulation_result one = nbldpc::simulate(g, "I", 1.0, 40, options);
  EXPECT_EQ(one.frames, 40);
  // The totals cover whole codewords and not just the information: 40 * 96 = 3840 symbols of 4
  // bits, or 15360 bits.
  EXPECT_EQ(one.symbols, 40 * 96);
  EXPECT_EQ(one.bits, 40 * 96 * 4);
  // Some frames must fail and some succeed; with no errors or only errors, equal counts on 1 and 3
  // threads would say little.
  EXPECT_GT(one.frame_errors, 0);
  EXPECT_LT(one.frame_errors, 40);
  // A wrong frame has at least one wrong symbol, and a wrong symbol at least one wrong bit, so the
  // counts can only grow from frames to bits.
  EXPECT_GE(one.symbol_errors, one.frame_errors);
  EXPECT_GE(one.bit_errors, one.symbol_errors);
  options.threads = 3;
  const nbldpc::simulation_result three = nbldpc::simulate(g, "I", 1.0, 40, options);
  EXPECT_EQ(three.frame_errors, one.frame_errors);
  EXPECT_EQ(three.symbol_errors, one.symbol_errors);
  EXPECT_EQ(three.bit_errors, one.bit_errors);
  EXPECT_EQ(three.unsatisfied_frames, one.unsatisfied_frames);

  EXPECT_NE(ErrorOf([&] { nbldpc::simulate(g, "G", 1.0, 1); }).find("channels I"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { nbldpc::simulate(g, "E", 1.5, 1); }).find("outside [0, 1]"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { nbldpc::simulate(g, "I", 1.0, -1); }), "no error");
  // The graph itself is accepted, even without edges; the refusal comes from its field, since 7 is
  // not a power of two.
  EXPECT_NE(ErrorOf([&] { nbldpc::simulate(nbldpc::graph(7, 4, 2, {}), "I", 1.0, 1); }).find("2^m"),
            std::string::npos);
  nbldpc::simulation_options bad;
  // 99 entries per message are more than the 16 elements of the field.
  bad.algorithm = "minmax:99";
  EXPECT_NE(ErrorOf([&] { nbldpc::simulate(g, "I", 1.0, 1, bad); }).find("invalid decoder"),
            std::string::npos);
}

}  // namespace
