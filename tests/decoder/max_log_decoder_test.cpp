// The whole log-domain decoder (channel ratios through the coset and the
// levels, message wiring, labels, cuts, decisions) against plain max-log belief
// propagation and plain min-max written from their definitions, with nothing
// cut, on the same graph and channel outputs of PAM Gaussian runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <vector>

#include "channel/awgn_channel.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "decoder/decoder_choice.h"
#include "decoder/decoding_run.h"
#include "decoder/general_decoder.h"
#include "gf/gfq.h"

namespace {

using ratios = std::vector<double>;

// Messages by edge index. Channel ratios: the Gaussian exponents
// (y - x_a)^2 / (2 sigma^2) less the smallest; check nodes: every assignment
// of the edges' symbols that satisfies the check is tried, and each output
// entry is the smallest, over those with that symbol, of the sum (min-sum) or
// the maximum (min-max) of the other edges' ratios; variable nodes: the
// channel plus the other incoming messages, less the smallest entry.
struct plain_decoder {
  const bipartite_graph& graph;
  int q;
  bool min_max;
  std::vector<ratios> channel, rightbound, leftbound;

  plain_decoder(const bipartite_graph& g, int field_size, bool rule_min_max, const mapping& map,
                const real_vector& outputs, double variance)
      : graph(g), q(field_size), min_max(rule_min_max) {
    for (int v = 0; v < g.N; ++v) {
      ratios m(q);
      for (int a = 0; a < q; ++a) {
        const double d = outputs.elements[v] - map.levels[(GFq(a) + GFq(g.coset_symbol[v])).val];
        m[a] = d * d / (2 * variance);
      }
      channel.push_back(LessSmallest(m));
    }
    for (int j = 0; j < g.E; ++j) {
      rightbound.push_back(channel[g.edge_variable[j]]);
    }
    leftbound.assign(g.E, ratios(q, 0.0));
  }

  static ratios LessSmallest(ratios m) {
    const double smallest = *std::min_element(m.begin(), m.end());
    for (double& r : m) {
      r -= smallest;
    }
    return m;
  }

  void CheckNode(int c) {
    const int start = graph.check_start[c];
    const int d = graph.CheckDegree(c);
    std::vector<int> edge(d), x(d, 0);
    for (int i = 0; i < d; ++i) {
      edge[i] = graph.check_edges[start + i];
      leftbound[edge[i]].assign(q, std::numeric_limits<double>::infinity());
    }
    const GFq last_inverse = GFq::inverse[graph.edge_label[edge[d - 1]]];
    // x_0 .. x_(d-2) count through every value; x_(d-1) satisfies the check.
    for (bool more = true; more;) {
      GFq sum(0);
      for (int i = 0; i < d - 1; ++i) {
        sum += GFq(graph.edge_label[edge[i]]) * GFq(x[i]);
      }
      x[d - 1] = (last_inverse * (-sum)).val;
      for (int j = 0; j < d; ++j) {
        double others = 0.0;
        for (int i = 0; i < d; ++i) {
          const double r = i == j ? 0.0 : rightbound[edge[i]][x[i]];
          others = min_max ? std::max(others, r) : others + r;
        }
        double& out = leftbound[edge[j]][x[j]];
        out = std::min(out, others);
      }
      more = false;
      for (int i = 0; i < d - 1 && !more; ++i) {
        more = ++x[i] < q;
        x[i] = more ? x[i] : 0;
      }
    }
  }

  ratios Sum(int v, int excluded) const {
    ratios m = channel[v];
    for (int p = graph.variable_start[v]; p < graph.variable_start[v + 1]; ++p) {
      const int j = graph.variable_edges[p];
      for (int a = 0; a < q && j != excluded; ++a) {
        m[a] += leftbound[j][a];
      }
    }
    return LessSmallest(m);
  }

  // One flooding iteration; the rate of rightbound messages whose smallest
  // ratio is not at symbol 0 alone.
  double Iterate() {
    for (int c = 0; c < graph.M; ++c) {
      CheckNode(c);
    }
    for (int j = 0; j < graph.E; ++j) {
      rightbound[j] = Sum(graph.edge_variable[j], j);
    }
    int wrong = 0;
    for (const ratios& m : rightbound) {
      wrong += m[0] == 0.0 && std::count(m.begin(), m.end(), 0.0) == 1 ? 0 : 1;
    }
    return static_cast<double>(wrong) / graph.E;
  }

  // Node v's a-posteriori decision, -1 when its smallest ratio is tied.
  int Decision(int v) const {
    const ratios m = Sum(v, -1);
    const auto best = std::min_element(m.begin(), m.end());
    return std::count(m.begin(), m.end(), 0.0) == 1 ? static_cast<int>(best - m.begin()) : -1;
  }
};

struct reference_case {
  const char* code;
  const char* decoder;
  double snr;  // dB
  int block_length;
};

// Runs whose rates fall to 0 and one (8-PAM min-sum at 11 dB) whose rate
// climbs from iteration to iteration.
const reference_case CASES[] = {
    {"l 2 1.0\nr 4 1.0\nm 16 -15 -13 -11 -9 -7 -5 -3 -1 1 3 5 7 9 11 13 15\n", "ems:16:0", 16.0,
     240},
    {"l 2 1.0\nr 4 1.0\nm 16 -15 -13 -11 -9 -7 -5 -3 -1 1 3 5 7 9 11 13 15\n", "minmax:16", 18.0,
     240},
    {"l 3 1.0\nr 6 1.0\nm 8 -7 -5 -3 -1 1 3 5 7\n", "ems:8:0.5", 11.0, 240},
    {"l 3 1.0\nr 6 1.0\nm 8 -7 -5 -3 -1 1 3 5 7\n", "minmax:8", 13.0, 240},
};

TEST(max_log_decoder_test, every_entry_kept_follows_the_plain_definitions) {
  for (const reference_case& k : CASES) {
    SCOPED_TRACE(testing::Message() << k.decoder << " at " << k.snr << " dB");
    FixCalendarTime(1000000000);
    SeedGenerator(5);
    std::istringstream text(k.code);
    LDPC_Code code(text);
    const int q = code.ensemble.symbol_mapping.q;
    AWGN_Channel channel(GaussianSigma(k.snr));
    channel.ProcessMapping(code.ensemble.symbol_mapping);
    decoder_choice choice;
    ASSERT_TRUE(ParseDecoderChoice(k.decoder, choice));
    ASSERT_TRUE(ResolveDecoderChoice(choice, q));
    bp_decoder unused;
    general_decoder decoder(choice);
    run_seeding seeding;
    decoding_run run(code, channel, unused, seeding);
    run.UseDecoder(decoder);
    run.StartRun(1);
    run.BuildGraph(k.block_length);
    run.SendThroughChannel();
    run.InitializeMessages();
    plain_decoder plain(code.graph, q, choice.kind == decoder_kind::minmax,
                        code.ensemble.symbol_mapping, run.outputs(), channel.NoiseVariance());
    for (int v = 0; v < code.graph.N; ++v) {
      for (int a = 0; a < q; ++a) {
        ASSERT_NEAR(decoder.ChannelMessage(v)[a], plain.channel[v][a], 1e-9) << v << " " << a;
      }
    }
    decoder.InitialSER();
    std::vector<symbol_value> decisions;
    for (int t = 1; t <= 12; ++t) {
      SCOPED_TRACE(t);
      ASSERT_NEAR(decoder.Iterate(), plain.Iterate(), 0.5 / code.graph.E);
      decoder.FinalDecisions(decisions);
      for (int v = 0; v < code.graph.N; ++v) {
        const int expected = plain.Decision(v);
        if (expected >= 0) {
          ASSERT_EQ(decisions[v], expected) << "node " << v;
        }
      }
    }
  }
}

}  // namespace
