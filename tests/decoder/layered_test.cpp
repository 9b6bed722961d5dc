// The layered schedule against a plain layered pass: every check node in
// index order, its leftbound messages from the reference check-node update
// (or the log-domain one), then every outgoing and a-posteriori message of
// each of its variable nodes formed afresh (for belief propagation the
// channel message times the other leftbound messages in edge order,
// normalised, with the careful products of the flooding sweep where plain
// ones leave the range of doubles; for extended min-sum and min-max the
// log-domain node update). The fast pass must give the same doubles, the same
// decisions and the same draws, on graphs with nodes of degree 1, several
// edges between one pair of nodes and degrees above those compiled apart,
// and from leftbound messages whose products leave the range. On stars of
// high degree one pass must give the doubles of one flooding iteration.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "code/graph.h"
#include "common/random.h"
#include "decoder/decoder.h"
#include "decoder/decoder_choice.h"
#include "decoder/general_decoder.h"
#include "decoder/layered_sweep.h"
#include "decoder/log_domain_updates.h"
#include "gf/gfq.h"
#include "tests/decoder/reference_decoder.h"
#include "tests/support/kernel_builds.h"
#include "tests/support/message_builder.h"

namespace {

using reference::msg;

// A graph from its edges in edge order: (variable, check, label) each.
struct edge_spec {
  int v;
  int c;
  int label;
};

bipartite_graph GraphOf(int N, int M, const std::vector<edge_spec>& edges) {
  bipartite_graph g;
  g.N = N;
  g.M = M;
  g.E = static_cast<int>(edges.size());
  g.coset_symbol.assign(N, 0);
  g.max_edges.assign(N + M, 1);
  auto by_node = [&](int nodes, auto node_of, std::vector<int>& start, std::vector<int>& list) {
    start.assign(nodes + 1, 0);
    for (int n = 0; n < nodes; ++n) {
      start[n] = static_cast<int>(list.size());
      for (int j = 0; j < g.E; ++j) {
        if (node_of(edges[j]) == n) {
          list.push_back(j);
        }
      }
    }
    start[nodes] = g.E;
  };
  for (const edge_spec& e : edges) {
    g.edge_variable.push_back(e.v);
    g.edge_check.push_back(e.c);
    g.edge_label.push_back(e.label);
  }
  const auto variable_of = [](const edge_spec& e) { return e.v; };
  const auto check_of = [](const edge_spec& e) { return e.c; };
  by_node(N, variable_of, g.variable_start, g.variable_edges);
  by_node(M, check_of, g.check_start, g.check_edges);
  return g;
}

// Node 0 has two edges to check 0, node 2 degree 9 with three edges to check
// 1; nodes 1 and 6 have degree 1, check 4 degree 1; the edges are not in node
// order.
std::vector<edge_spec> Irregular(int q) {
  std::vector<std::pair<int, int>> pairs = {{2, 1}, {0, 0}, {1, 0}, {2, 2}, {0, 1}, {0, 0}, {2, 3},
                                            {4, 2}, {2, 0}, {5, 1}, {2, 1}, {3, 3}, {5, 2}, {2, 2},
                                            {4, 3}, {5, 3}, {2, 3}, {6, 4}, {2, 1}, {3, 0}, {2, 0}};
  std::vector<edge_spec> edges;
  int label = 0;
  for (const auto& [v, c] : pairs) {
    edges.push_back({v, c, 1 + (label++ * 5) % (q - 1)});
  }
  return edges;
}

// Node 0 joined to every one of `checks` checks, node 1 to the first, the
// middle and the last of them: visits of a high degree, most of whose
// messages wait several checks before they are read.
std::vector<edge_spec> Broom(int q, int checks) {
  std::vector<edge_spec> edges;
  for (int c = 0; c < checks; ++c) {
    edges.push_back({0, c, 1 + (c * 7) % (q - 1)});
  }
  for (int c : {checks - 1, checks / 2, 0}) {
    edges.push_back({1, c, 1 + c % (q - 1)});
  }
  return edges;
}

// Variable nodes of degree 1 to 4 on random checks (repeats allowed).
std::vector<edge_spec> RandomEdges(int q, int N, int M, std::mt19937& rng) {
  std::uniform_int_distribution<int> degree(1, 4);
  std::uniform_int_distribution<int> check(0, M - 1);
  std::uniform_int_distribution<int> label(1, q - 1);
  std::vector<edge_spec> edges;
  for (int v = 0; v < N; ++v) {
    for (int d = degree(rng); d > 0; --d) {
      edges.push_back({v, check(rng), label(rng)});
    }
  }
  std::shuffle(edges.begin(), edges.end(), rng);
  return edges;
}

// Random probabilities with exact zeros, tied largest entries and uniform
// messages among them.
msg RandomMessage(int q, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  msg m(q);
  const double kind = unit(rng);
  for (double& x : m) {
    x = kind < 0.1 ? 1.0 / q : (kind < 0.3 && unit(rng) < 0.5 ? 0.5 : unit(rng) * 0.4);
    if (kind > 0.8 && unit(rng) < 0.3) {
      x = 0.0;
    }
  }
  return m;
}

// Log-domain ratios: 0 for the best symbols (sometimes several), others
// spread up to the cap.
msg RandomRatios(int q, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  msg m(q);
  for (double& x : m) {
    x = unit(rng) < 0.2 ? 0.0 : (unit(rng) < 0.1 ? LLR_CAP : unit(rng) * 6);
  }
  m[std::uniform_int_distribution<int>(0, q - 1)(rng)] = 0.0;
  return m;
}

// The plain layered decoder with its messages by edge: belief propagation,
// or the log-domain decoder of `parameters` through its node updates.
struct plain_layered {
  plain_layered(const bipartite_graph& graph, int q, const std::vector<msg>& initial,
                const decoder_choice& choice, double leftbound_start)
      : g(graph),
        silent_checks((q & (q - 1)) != 0),
        log(choice.kind != decoder_kind::bp),
        parameters(choice.CheckParameters()),
        channel(initial),
        app(initial),
        rightbound(graph.E),
        leftbound(graph.E) {
    for (int j = 0; j < g.E; ++j) {
      rightbound[j] = channel[g.edge_variable[j]];
      leftbound[j] = msg(q, log ? 0.0 : leftbound_start);
    }
    if (log) {
      work.Reserve(q, parameters.nm, g.E);
    }
  }

  msg Combine(int v, int excluded) const {
    std::vector<msg> own;
    for (int i = g.variable_start[v]; i < g.variable_start[v + 1]; ++i) {
      own.push_back(leftbound[g.variable_edges[i]]);
    }
    return reference::CombineExcept(channel[v], own, excluded, silent_checks);
  }

  void UpdateCheck(int c) {
    std::vector<msg> in;
    std::vector<int> labels;
    for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
      in.push_back(rightbound[g.check_edges[p]]);
      labels.push_back(g.edge_label[g.check_edges[p]]);
    }
    if (in.empty()) {
      return;
    }
    std::vector<msg> out = log ? in : reference::CheckNodeUpdate(in, labels);
    if (log) {
      std::vector<const double*> from;
      std::vector<double*> to;
      for (std::size_t i = 0; i < in.size(); ++i) {
        from.push_back(in[i].data());
        to.push_back(out[i].data());
      }
      const int q = static_cast<int>(in[0].size());
      LogCheckNodeUpdate(parameters, q, static_cast<int>(in.size()), from.data(), labels.data(),
                         to.data(), work);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      leftbound[g.check_edges[g.check_start[c] + static_cast<int>(i)]] = out[i];
    }
  }

  void UpdateVariable(int v) {
    const int begin = g.variable_start[v];
    const int d = g.VariableDegree(v);
    if (log) {
      std::vector<const double*> from;
      std::vector<double*> to;
      for (int i = 0; i < d; ++i) {
        from.push_back(leftbound[g.variable_edges[begin + i]].data());
        to.push_back(rightbound[g.variable_edges[begin + i]].data());
      }
      LogVariableNodeUpdate(static_cast<int>(channel[v].size()), d, channel[v].data(), from.data(),
                            to.data(), app[v].data());
      return;
    }
    for (int i = 0; i < d; ++i) {
      rightbound[g.variable_edges[begin + i]] = Combine(v, i);
    }
    app[v] = Combine(v, -1);
  }

  int Decide(const msg& m) {
    return log ? SmallestRatioDecision(m.data(), static_cast<int>(m.size())) : decide.Decide(m);
  }

  // One pass, then the decisions: a-posteriori by node, rightbound by edge.
  double Iterate() {
    for (int c = 0; c < g.M; ++c) {
      UpdateCheck(c);
      for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
        UpdateVariable(g.edge_variable[g.check_edges[p]]);
      }
    }
    decisions.clear();
    for (int v = 0; v < g.N; ++v) {
      decisions.push_back(Decide(app[v]));
    }
    double correct = 0;
    for (int j = 0; j < g.E; ++j) {
      correct += Decide(rightbound[j]) == 0 ? 1 : 0;
    }
    return 1 - correct / g.E;
  }

  const bipartite_graph& g;
  bool silent_checks;  // no check-node update in fields other than powers of two
  bool log;
  log_check_parameters parameters;
  log_check_workspace work;
  std::vector<msg> channel, app, rightbound, leftbound;
  std::vector<int> decisions;
  reference::decider decide;
};

// The fast decoder on the same graph and messages.
void SetUp(general_decoder& fast, const bipartite_graph& g, const plain_layered& plain) {
  fast.Attach(g);
  for (int v = 0; v < g.N; ++v) {
    const std::span<double> m = fast.ChannelMessage(v);
    std::copy(plain.channel[v].begin(), plain.channel[v].end(), m.begin());
  }
  for (int j = 0; j < g.E; ++j) {
    const std::span<double> r = fast.Rightbound(j);
    std::copy(plain.rightbound[j].begin(), plain.rightbound[j].end(), r.begin());
    const std::span<double> l = fast.Leftbound(j);
    std::copy(plain.leftbound[j].begin(), plain.leftbound[j].end(), l.begin());
  }
}

void ExpectSameMessages(general_decoder& fast, const plain_layered& plain,
                        const std::string& what) {
  for (int j = 0; j < plain.g.E; ++j) {
    ASSERT_TRUE(SameBits(fast.Rightbound(j), plain.rightbound[j])) << what << " rightbound " << j;
    ASSERT_TRUE(SameBits(fast.Leftbound(j), plain.leftbound[j])) << what << " leftbound " << j;
  }
}

// Passes of both decoders from the same start, compared after `passes`
// passes in a row (messages read in between would restart the fast pass),
// then once more after a channel, a rightbound and a leftbound message were
// changed from outside. With `given_leftbound` the log-domain decoders start
// from leftbound ratios set by the caller, which no cut message holds.
void ExpectSamePasses(const bipartite_graph& g, int q, std::mt19937& rng, kernel_set kernels,
                      const decoder_choice& choice, int passes, const std::string& what,
                      double leftbound_start = 1.0, bool given_leftbound = false) {
  const bool log = choice.kind != decoder_kind::bp;
  const auto random_message = [&] { return log ? RandomRatios(q, rng) : RandomMessage(q, rng); };
  std::vector<msg> channel;
  for (int v = 0; v < g.N; ++v) {
    channel.push_back(random_message());
  }
  plain_layered plain(g, q, channel, choice, leftbound_start);
  if (given_leftbound) {
    for (msg& m : plain.leftbound) {
      m = random_message();
    }
  }
  general_decoder fast(choice, nullptr, kernels);
  SetUp(fast, g, plain);
  SeedGenerator(5);
  std::vector<double> plain_rates;
  for (int k = 0; k < passes; ++k) {
    plain_rates.push_back(plain.Iterate());
  }
  SeedGenerator(5);
  fast.ForgetLastDecision();
  for (int k = 0; k < passes; ++k) {
    ASSERT_EQ(fast.Iterate(), plain_rates[k]) << what << " pass " << k;
  }
  std::vector<symbol_value> decisions;
  fast.FinalDecisions(decisions);
  for (int v = 0; v < g.N; ++v) {
    ASSERT_EQ(decisions[v], plain.decisions[v]) << what << " node " << v;
  }
  ExpectSameMessages(fast, plain, what);
  const auto change = [&](msg& plain_message, std::span<double> fast_message) {
    plain_message = random_message();
    std::copy(plain_message.begin(), plain_message.end(), fast_message.begin());
  };
  change(plain.rightbound[0], fast.Rightbound(0));
  if (log || !plain.silent_checks) {
    change(plain.leftbound[g.E - 1], fast.Leftbound(g.E - 1));
    change(plain.channel[g.N - 1], fast.ChannelMessage(g.N - 1));
  }
  SeedGenerator(6);
  const double rate = fast.Iterate();
  SeedGenerator(6);
  ASSERT_EQ(rate, plain.Iterate()) << what << " after a change";
  ExpectSameMessages(fast, plain, what + " after a change");
}

// The decoders, each on the layered schedule, for GF(q).
std::vector<decoder_choice> ChoicesFor(int q) {
  std::vector<const char*> texts = {"bp"};
  if (q != 3) {
    texts.insert(texts.end(), {"ems:3:0.5", "ems:64:0.3:0.2", "minmax:2"});
  }
  std::vector<decoder_choice> choices;
  for (const char* text : texts) {
    decoder_choice choice;
    choice.layered = true;
    EXPECT_TRUE(ParseDecoderChoice(text, choice));
    choice.nm = choice.nm > q ? q : choice.nm;
    EXPECT_TRUE(ResolveDecoderChoice(choice, q));
    choices.push_back(choice);
  }
  return choices;
}

// Each build the tests loop over is the one the decoder runs: the widest the
// processor has, or the narrower one asked for.
TEST(layered_test, each_kernel_set_chooses_its_build_of_the_pass) {
  const layered_pass avx2 = Avx2KernelsAvailable() ? &LayeredPassAvx2 : &LayeredPassPortable;
  EXPECT_EQ(LayeredPassFor(kernel_set::portable), &LayeredPassPortable);
  EXPECT_EQ(LayeredPassFor(kernel_set::avx2), avx2);
  EXPECT_EQ(LayeredPassFor(kernel_set::fastest),
            Avx512KernelsAvailable() ? &LayeredPassAvx512 : avx2);
}

TEST(layered_test, fast_pass_gives_the_doubles_of_the_plain_pass) {
  std::mt19937 rng(31);
  for (int q : {2, 3, 4, 8, 16, 32, 64, 256}) {
    GFq::Initialize(q);
    for (const decoder_choice& choice : ChoicesFor(q)) {
      for (kernel_set kernels : EVERY_KERNEL_SET) {
        const std::string what = "q " + std::to_string(q) + " " +
                                 DecoderHeaderLines(choice).substr(0, 24) + " " +
                                 KernelName(kernels);
        for (int passes : {1, 3}) {
          const bipartite_graph irregular = GraphOf(7, 5, Irregular(q));
          ExpectSamePasses(irregular, q, rng, kernels, choice, passes, what + " irregular");
          const bipartite_graph random = GraphOf(40, 14, RandomEdges(q, 40, 14, rng));
          ExpectSamePasses(random, q, rng, kernels, choice, passes, what + " random");
          const bipartite_graph broom = GraphOf(2, 24, Broom(q, 24));
          ExpectSamePasses(broom, q, rng, kernels, choice, passes, what + " broom");
        }
      }
    }
  }
}

// The log-domain decoders from leftbound ratios a caller set, which the
// first pass reads in full until their checks' updates replace them.
TEST(layered_test, leftbound_ratios_given_in_full_are_read_until_replaced) {
  std::mt19937 rng(43);
  for (int q : {4, 16, 64}) {
    GFq::Initialize(q);
    for (const decoder_choice& choice : ChoicesFor(q)) {
      if (choice.kind == decoder_kind::bp) {
        continue;
      }
      for (kernel_set kernels : {kernel_set::fastest, kernel_set::portable}) {
        const std::string what = "q " + std::to_string(q) + " " +
                                 DecoderHeaderLines(choice).substr(0, 24) +
                                 (kernels == kernel_set::portable ? " portable" : "");
        for (int passes : {1, 2}) {
          const bipartite_graph irregular = GraphOf(7, 5, Irregular(q));
          ExpectSamePasses(irregular, q, rng, kernels, choice, passes, what + " irregular", 0.0,
                           true);
          const bipartite_graph random = GraphOf(40, 14, RandomEdges(q, 40, 14, rng));
          ExpectSamePasses(random, q, rng, kernels, choice, passes, what + " random", 0.0, true);
        }
      }
    }
  }
}

// Leftbound messages far from one (as a caller may set them) take the plain
// products of nodes of degree 3 and more past the smallest or the largest
// double before the check-node updates have replaced them: those visits
// must be done again with careful products.
TEST(layered_test, products_past_the_range_of_doubles_are_formed_carefully) {
  std::mt19937 rng(37);
  for (int q : {2, 4, 64, 256}) {
    GFq::Initialize(q);
    const decoder_choice choice = ChoicesFor(q)[0];
    for (kernel_set kernels : EVERY_KERNEL_SET) {
      for (double start : {0x1p-300, 0x1p300}) {
        const std::string what = "q " + std::to_string(q) + " leftbound " + std::to_string(start) +
                                 " " + KernelName(kernels);
        for (int passes : {1, 3}) {
          const bipartite_graph irregular = GraphOf(7, 5, Irregular(q));
          ExpectSamePasses(irregular, q, rng, kernels, choice, passes, what + " irregular", start);
          const bipartite_graph random = GraphOf(40, 14, RandomEdges(q, 40, 14, rng));
          ExpectSamePasses(random, q, rng, kernels, choice, passes, what + " random", start);
        }
      }
    }
  }
}

// Decoders of one choice on a star (one variable node joined to d checks of
// degree 1), from the same channel message.
void SetUpStar(general_decoder& decoder, const bipartite_graph& star, const msg& channel) {
  decoder.Attach(star);
  std::copy(channel.begin(), channel.end(), decoder.ChannelMessage(0).begin());
  for (int j = 0; j < star.E; ++j) {
    std::copy(channel.begin(), channel.end(), decoder.Rightbound(j).begin());
    const std::span<double> l = decoder.Leftbound(j);
    std::fill(l.begin(), l.end(), 1.0);
  }
}

// A check of degree 1 sends the same message whatever it hears, so one
// layered pass over a star ends with the messages of one flooding iteration.
// The degrees take the plain products past the largest double: careful
// direct products.
TEST(layered_test, a_star_past_the_range_of_plain_products_gives_the_flooding_doubles) {
  struct star_case {
    int q;
    int degree;
  };
  std::mt19937 rng(41);
  for (const star_case& c : {star_case{16, 257}, star_case{64, 171}}) {
    GFq::Initialize(c.q);
    std::vector<edge_spec> edges;
    for (int i = 0; i < c.degree; ++i) {
      edges.push_back({0, i, 1 + i % (c.q - 1)});
    }
    const bipartite_graph star = GraphOf(1, c.degree, edges);
    msg channel = RandomMessage(c.q, rng);
    channel[0] = 0.5;
    for (kernel_set kernels : EVERY_KERNEL_SET) {
      SCOPED_TRACE(testing::Message()
                   << "GF(" << c.q << ") degree " << c.degree << " " << KernelName(kernels));
      decoder_choice layered = ChoicesFor(c.q)[0];
      decoder_choice flooding = layered;
      flooding.layered = false;
      general_decoder fast(layered, nullptr, kernels);
      general_decoder plain(flooding, nullptr, kernels);
      SetUpStar(fast, star, channel);
      SetUpStar(plain, star, channel);
      SeedGenerator(7);
      const double flooding_rate = plain.Iterate();
      SeedGenerator(7);
      EXPECT_EQ(fast.Iterate(), flooding_rate);
      EXPECT_EQ(flooding_rate, 0.0);
      std::vector<symbol_value> decisions;
      fast.FinalDecisions(decisions);
      EXPECT_EQ(decisions, std::vector<symbol_value>{0});
      for (int j = 0; j < star.E; ++j) {
        ASSERT_TRUE(SameBits(fast.Rightbound(j), plain.Rightbound(j))) << "rightbound " << j;
      }
    }
  }
}

}  // namespace
