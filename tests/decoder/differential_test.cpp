// Randomised differential tests: the fast updates (all three kernel builds,
// one thread and several) against the plain reference, on random messages and
// labels for q = 2 .. 64 and degrees 1 .. 30, demanding identical doubles,
// identical decisions and the same random draws, ties included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/bsc_channel.h"
#include "common/random.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"
#include "decoder/hard_decision.h"
#include "gf/gfq.h"
#include "tests/decoder/reference_decoder.h"
#include "tests/support/decoder_run.h"
#include "tests/support/kernel_builds.h"
#include "tests/support/message_builder.h"
#include "tests/support/star_graph.h"

namespace {

using reference::msg;

// Powers of two only. The random streams run through these sizes in order, so adding or removing
// one changes the messages of every size after it.
const int FIELDS[] = {2, 4, 8, 16, 32, 64, 128, 256};

// Messages of every kind the decoder meets and a few it should survive:
// random probabilities, exact zeros, tied largest entries, uniform messages,
// entries rounded slightly below zero, and (when `extreme`) huge entries whose
// products overflow.
msg RandomEntries(int q, std::mt19937& rng, bool extreme) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Both bounds are inclusive. Kinds 4 and 5 have no case of their own and reach the default, so
  // ordinary random messages come up in 2 draws of 6, or 2 of 7 when `extreme` adds kind 6.
  std::uniform_int_distribution<int> kind(0, extreme ? 6 : 5);
  // The entries start at zero, which the certain message relies on: it sets a single entry and
  // leaves the rest.
  msg m(q);
  switch (kind(rng)) {
    case 0:  // uniform
      for (double& x : m) {
        x = 1.0 / q;
      }
      break;
    case 1:  // a tie of the largest entries
      for (double& x : m) {
        // The other entries stay below 0.25, so 0.5 is the largest wherever it occurs. A tie is
        // likely but not certain: for q = 2 both entries are 0.5 in one draw of four.
        x = unit(rng) < 0.5 ? 0.5 : unit(rng) * 0.25;
      }
      break;
    case 2:  // certain
      m[std::uniform_int_distribution<int>(0, q - 1)(rng)] = 1.0;
      break;
    case 3:  // slightly negative entries, as rounding leaves them
      for (double& x : m) {
        x = unit(rng) < 0.3 ? -1e-17 * unit(rng) : unit(rng);
      }
      break;
    case 6:  // overflowing products
      for (double& x : m) {
        // Entries lie between 1e300 and 2e300, so multiplying just two of them already passes the
        // largest double, about 1.8e308.
        x = 1e300 * (1 + unit(rng));
      }
      break;
    default:
      for (double& x : m) {
        // Exact zeros are independent per entry, so a small field can get a message of nothing but
        // zeros: for q = 2 the chance is 0.15 * 0.15, about 2 in 100.
        x = unit(rng) < 0.15 ? 0.0 : unit(rng);
      }
  }
  return m;
}

struct kernel_choice {
  kernel_set kernels;
  int threads;
};

// The last choice repeats the first with three threads, so a difference there alone points at how
// the work is split rather than at the arithmetic. The whole-decoding test looks its results up by
// position in this array.
const kernel_choice CHOICES[] = {{kernel_set::fastest, 1},
                                 {kernel_set::avx2, 1},
                                 {kernel_set::portable, 1},
                                 {kernel_set::fastest, 3}};

std::string Describe(int q, int d, const kernel_choice& k) {
  return "q " + std::to_string(q) + " degree " + std::to_string(d) + " " + KernelName(k.kernels) +
         " threads " + std::to_string(k.threads);
}

class differential_test : public testing::Test {};

kernel_set KernelsOf(const kernel_choice& k) {
  return k.kernels;
}

// The builds compared here are the ones named: the fastest choice is the
// widest build the processor has, the AVX2 one the AVX2 build wherever AVX2
// exists, so that on an AVX-512 processor all three builds take part.
TEST_F(differential_test, each_kernel_choice_takes_the_build_it_names) {
  const sweep_kernels portable = SweepKernelsOf(kernel_set::portable);
  EXPECT_EQ(portable.check, &CheckSweepPortable);
  EXPECT_EQ(portable.variable, &VariableSweepPortable);
  const sweep_kernels avx2 = SweepKernelsOf(kernel_set::avx2);
  // The expectations form a chain: without AVX2 this choice falls back to the portable build, and
  // without AVX-512 the fastest choice must equal whatever this one resolved to.
  EXPECT_EQ(avx2.check, Avx2KernelsAvailable() ? &CheckSweepAvx2 : &CheckSweepPortable);
  EXPECT_EQ(avx2.variable, Avx2KernelsAvailable() ? &VariableSweepAvx2 : &VariableSweepPortable);
  const sweep_kernels fastest = SweepKernelsOf(kernel_set::fastest);
  EXPECT_EQ(fastest.check, Avx512KernelsAvailable() ? &CheckSweepAvx512 : avx2.check);
  EXPECT_EQ(fastest.variable, Avx512KernelsAvailable() ? &VariableSweepAvx512 : avx2.variable);
}

TEST_F(differential_test, check_node_update_matches_the_reference) {
  // A fixed seed makes a failure repeatable, but each case depends on all the draws before it, so
  // a single degree cannot be run alone with the same messages.
  std::mt19937 rng(2024);
  for (int q : FIELDS) {
    GFq::Initialize(q);
    for (int d = 1; d <= 30; ++d) {
      const std::vector<int> labels = RandomLabels(q, d, rng);
      std::vector<msg> rightbound;
      for (int j = 0; j < d; ++j) {
        rightbound.push_back(RandomEntries(q, rng, false));
      }
      // Worked out once, outside the loop over the kernel choices, so that all of them are held to
      // the same doubles.
      const std::vector<msg> expected = reference::CheckNodeUpdate(rightbound, labels);
      for (const kernel_choice& k : CHOICES) {
        star_decoder star(labels, true, k.threads, KernelsOf(k));
        for (int j = 0; j < d; ++j) {
          star.Set(star.decoder().Rightbound(j), rightbound[j]);
        }
        star.decoder().CheckNodeSweep();
        for (int j = 0; j < d; ++j) {
          ASSERT_TRUE(SameBits(star.decoder().Leftbound(j), expected[j]))
              << Describe(q, d, k) << " edge " << j;
        }
      }
    }
  }
}

TEST_F(differential_test, variable_node_update_and_decisions_match_the_reference) {
  std::mt19937 rng(77);
  for (int q : FIELDS) {
    GFq::Initialize(q);
    // Degree 0 is included: the node then has no leftbound message and its decision rests on the
    // channel message alone.
    for (int d = 0; d <= 30; ++d) {
      const msg channel = RandomEntries(q, rng, false);
      std::vector<msg> leftbound;
      // True for degrees 6, 13, 20 and 27. The channel message is never of the overflowing kind,
      // and each leftbound message is so in only one draw of seven.
      const bool extreme = d % 7 == 6;
      for (int i = 0; i < d; ++i) {
        leftbound.push_back(RandomEntries(q, rng, extreme));
      }
      // The reference: every rightbound, the a-posteriori decision, then the
      // rightbound decisions in edge order.
      const std::uint32_t seed = 1000u + d;
      // The reference and every kernel choice start from this same seed; otherwise decisions on
      // tied entries could differ although the messages agree.
      SeedGenerator(seed);
      reference::decider decisions;
      // Gives 1 for q = 2 and 3 for the larger fields, so never symbol 0, the one counted as
      // correct. The decoder is given the same value below, since its last decision is compared at
      // the end.
      decisions.remembered = 3 % q;
      std::vector<msg> expected;
      for (int i = 0; i < d; ++i) {
        expected.push_back(reference::CombineExcept(channel, leftbound, i, false));
      }
      // The result is dropped, but the call must stay, and stay first: it updates the remembered
      // decision and may use up random draws that the decisions after it would otherwise get.
      decisions.Decide(reference::CombineExcept(channel, leftbound, -1, false));
      double correct = 0;
      for (int i = 0; i < d; ++i) {
        correct += decisions.Decide(expected[i]) == 0;
      }
      // The rate is the share of rightbound decisions other than symbol 0: with d = 4 and three
      // decisions for 0 it is 0.25. For d = 0 the division is 0.0 / 0, a NaN, which is why the
      // rate is compared only when d > 0.
      const double expected_rate = 1 - correct / d;
      // One more draw after all decisions shows where the generator stands, so a sweep that drew
      // too often or too seldom is noticed even when its decisions happen to agree.
      const int expected_draw = NextDraw();

      for (const kernel_choice& k : CHOICES) {
        // All labels are 1, as the reference product takes no labels.
        star_decoder star(std::vector<int>(d, 1), false, k.threads, KernelsOf(k));
        star.Set(star.decoder().ChannelMessage(0), channel);
        for (int i = 0; i < d; ++i) {
          star.Set(star.decoder().Leftbound(i), leftbound[i]);
        }
        // Seeded only after the decoder is built and filled, so nothing drawn during the setup can
        // shift the draws of the sweep.
        SeedGenerator(seed);
        star.decoder().RememberDecision(3 % q);
        const double rate = star.decoder().VariableNodeSweep();
        const std::string what = Describe(q, d, k);
        for (int i = 0; i < d; ++i) {
          ASSERT_TRUE(SameBits(star.decoder().Rightbound(i), expected[i])) << what << " edge " << i;
        }
        if (d > 0) {
          EXPECT_TRUE(SameBits(std::vector<double>{rate}, std::vector<double>{expected_rate}))
              << what;
        }
        EXPECT_EQ(star.decoder().LastDecision(), decisions.remembered) << what;
        EXPECT_EQ(NextDraw(), expected_draw) << what;
      }
    }
  }
}

// `nodes` variable nodes of degree d, node v on edges v * d .. v * d + d - 1, edge
// i of each node on check node i: the sweep meets runs of nodes of one degree.
bipartite_graph NodesOfOneDegree(int nodes, int d) {
  // For 2 nodes of degree 3, edge 4 joins variable 1 to check 1, check_edges is 0 3 1 4 2 5,
  // variable_start is 0 3 6, check_start is 0 2 4 6 and max_edges is 3 3 2 2 2.
  bipartite_graph g;
  g.N = nodes;
  g.M = d;
  g.E = nodes * d;
  g.edge_label.assign(g.E, 1);
  g.coset_symbol.assign(g.N, 0);
  for (int j = 0; j < g.E; ++j) {
    g.edge_variable.push_back(j / d);
    g.edge_check.push_back(j % d);
    g.variable_edges.push_back(j);
  }
  for (int c = 0; c < d; ++c) {
    for (int v = 0; v < nodes; ++v) {
      g.check_edges.push_back(v * d + c);
    }
  }
  // One entry more than there are nodes, so that the edges of node v end where those of v + 1
  // begin, for the last node too.
  for (int v = 0; v <= nodes; ++v) {
    g.variable_start.push_back(v * d);
  }
  for (int c = 0; c <= d; ++c) {
    g.check_start.push_back(c * nodes);
  }
  // The variable nodes come first, then the check nodes, in one array of N + M entries.
  g.max_edges.assign(g.N, d);
  g.max_edges.insert(g.max_edges.end(), g.M, nodes);
  return g;
}

// Neighbouring nodes of one degree are updated side by side; each still gets
// the reference's doubles and decisions, also when only one of two neighbours
// has products that leave the range of doubles.
TEST_F(differential_test, neighbouring_variable_nodes_of_one_degree_match_the_reference) {
  std::mt19937 rng(31);
  // An odd count, so taking the nodes in twos or fours leaves some over at the end of the run.
  constexpr int kNodes = 7;
  for (int q : {4, 8, 16, 32, 64, 128}) {
    GFq::Initialize(q);
    for (int d = 1; d <= 4; ++d) {
      const bipartite_graph graph = NodesOfOneDegree(kNodes, d);
      std::vector<msg> channel;
      std::vector<msg> leftbound;
      for (int v = 0; v < kNodes; ++v) {
        channel.push_back(RandomEntries(q, rng, false));
        // Nodes 1 and 4 may get overflowing messages, and each has ordinary nodes on both sides.
        const bool extreme = v % 3 == 1;
        for (int i = 0; i < d; ++i) {
          leftbound.push_back(RandomEntries(q, rng, extreme));
        }
      }
      const std::uint32_t seed = 500u + d;
      SeedGenerator(seed);
      reference::decider decisions;
      std::vector<msg> expected;
      for (int v = 0; v < kNodes; ++v) {
        // The same numbering as the graph's, edges v * d up to v * d + d - 1, so that expected[j]
        // belongs to edge j.
        const std::vector<msg> own(leftbound.begin() + v * d, leftbound.begin() + (v + 1) * d);
        for (int i = 0; i < d; ++i) {
          expected.push_back(reference::CombineExcept(channel[v], own, i, false));
        }
        // The a-posteriori decisions of all nodes come before the first rightbound decision.
        // Deciding node by node instead would hand the draws to different ties.
        decisions.Decide(reference::CombineExcept(channel[v], own, -1, false));
      }
      double correct = 0;
      for (int j = 0; j < graph.E; ++j) {
        correct += decisions.Decide(expected[j]) == 0;
      }
      const double expected_rate = 1 - correct / graph.E;
      const int expected_draw = NextDraw();
      for (const kernel_choice& k : CHOICES) {
        // Declared before the decoder, which takes its address, so that the pool is destroyed
        // after it.
        thread_pool pool(k.threads);
        bp_decoder decoder(&pool, KernelsOf(k), 1);
        decoder.Reserve(graph_sizes{graph.N, graph.M, graph.E});
        decoder.Attach(graph);
        for (int v = 0; v < kNodes; ++v) {
          std::copy(channel[v].begin(), channel[v].end(), decoder.ChannelMessage(v).begin());
        }
        for (int j = 0; j < graph.E; ++j) {
          std::copy(leftbound[j].begin(), leftbound[j].end(), decoder.Leftbound(j).begin());
        }
        SeedGenerator(seed);
        const double rate = decoder.VariableNodeSweep();
        const std::string what = Describe(q, d, k);
        for (int j = 0; j < graph.E; ++j) {
          ASSERT_TRUE(SameBits(decoder.Rightbound(j), expected[j])) << what << " edge " << j;
        }
        EXPECT_TRUE(SameBits(std::vector<double>{rate}, std::vector<double>{expected_rate}))
            << what;
        EXPECT_EQ(decoder.LastDecision(), decisions.remembered) << what;
        EXPECT_EQ(NextDraw(), expected_draw) << what;
      }
    }
  }
}

// Whole decodings: every message of every iteration, every rate and every
// draw, on irregular codes with degrees up to 30, on a noisy Gaussian channel
// and on a binary symmetric channel that gives no evidence at all (every
// decision a tie).
TEST_F(differential_test, whole_decodings_match_the_reference) {
  // The shares of each side sum to 1. The first code mixes degrees from 1 to 30; the second has a
  // single degree on each side.
  const char* const codes[] = {
      "l 1 0.05\nl 2 0.3\nl 3 0.4\nl 30 0.25\nr 4 0.3\nr 7 0.4\nr 30 0.3\n",
      "l 3 1.0\nr 6 1.0\n",
  };
  // Passed to every run of a case and added to its seed, so the kernel choices and the reference
  // work on the same code and noise while different cases differ.
  int case_number = 0;
  for (int q : FIELDS) {
    for (const char* degrees : codes) {
      for (bool no_evidence : {false, true}) {
        ++case_number;
        std::ostringstream code_text;
        code_text << degrees << "m " << q;
        for (int s = 0; s < q; ++s) {
          // For q = 4 the evenly spaced values are -3 -1 1 3, and the binary inputs are 0 1 0 1.
          code_text << ' ' << (no_evidence ? s % 2 : 2 * s - (q - 1));
        }
        code_text << '\n';
        const std::string text = code_text.str();
        AWGN_Channel awgn;
        awgn = AWGN_Channel(0.7 * 4.0 / q);
        BSC_Channel bsc;
        // Flipping with probability one half makes either output equally likely for either input.
        bsc = BSC_Channel(0.5);
        // The cast gives both branches the common type Channel&, so the chosen channel is referred
        // to and not copied.
        Channel& channel = no_evidence ? static_cast<Channel&>(bsc) : awgn;
        constexpr int kIterations = 4;
        std::vector<std::vector<double>> fast_rates;
        std::vector<std::vector<msg>> fast_messages;
        std::vector<int> fast_draws;
        for (const kernel_choice& k : CHOICES) {
          // Keeps what the construction prints out of the test log. GoogleTest allows one capture
          // of stderr at a time, so each must be ended before the next begins.
          testing::internal::CaptureStderr();
          decoder_run run(text, 150, channel, k.threads, case_number, KernelsOf(k));
          testing::internal::GetCapturedStderr();
          run.Simulate();
          SeedGenerator(99u + case_number);
          // Clears what the simulation may have left, so the decoding starts like the newly built
          // reference decoder.
          run.decoder().ForgetLastDecision();
          std::vector<double> rates = {run.decoder().InitialSER()};
          std::vector<msg> messages;
          for (int it = 0; it < kIterations; ++it) {
            run.decoder().CheckNodeSweep();
            rates.push_back(run.decoder().VariableNodeSweep());
            for (int j = 0; j < run.graph().E; ++j) {
              const auto lb = run.decoder().Leftbound(j);
              const auto rb = run.decoder().Rightbound(j);
              // Copied because the next iteration overwrites them. With E edges, iteration `it`
              // puts the leftbound message of edge j at 2 * (it * E + j) and the rightbound one
              // right after; for E = 450, message 903 is the rightbound message of edge 1 in
              // iteration 1.
              messages.emplace_back(lb.begin(), lb.end());
              messages.emplace_back(rb.begin(), rb.end());
            }
          }
          fast_rates.push_back(rates);
          fast_messages.push_back(messages);
          fast_draws.push_back(NextDraw());
        }

        testing::internal::CaptureStderr();
        // No sweep runs on this decoder: it only supplies the graph and the channel messages for
        // the reference.
        decoder_run run(text, 150, channel, 1, case_number);
        testing::internal::GetCapturedStderr();
        run.Simulate();
        std::vector<msg> channel_messages;
        for (int v = 0; v < run.graph().N; ++v) {
          const auto m = run.decoder().ChannelMessage(v);
          channel_messages.emplace_back(m.begin(), m.end());
        }
        reference::decoder plain(run.graph(), q, channel_messages);
        SeedGenerator(99u + case_number);
        // InitialSER comes first on both sides, since any draws it makes precede those of the
        // sweeps.
        std::vector<double> rates = {plain.InitialSER()};
        std::vector<msg> messages;
        for (int it = 0; it < kIterations; ++it) {
          plain.CheckNodeSweep();
          rates.push_back(plain.VariableNodeSweepAndRate());
          for (int j = 0; j < run.graph().E; ++j) {
            messages.push_back(plain.leftbound[j]);
            messages.push_back(plain.rightbound[j]);
          }
        }
        const int draw = NextDraw();
        for (size_t k = 0; k < fast_rates.size(); ++k) {
          const std::string what = "q " + std::to_string(q) + " case " +
                                   std::to_string(case_number) + " " + Describe(q, 0, CHOICES[k]);
          ASSERT_TRUE(SameBits(fast_rates[k], rates)) << what;
          ASSERT_EQ(fast_messages[k].size(), messages.size()) << what;
          for (size_t m = 0; m < messages.size(); ++m) {
            ASSERT_TRUE(SameBits(fast_messages[k][m], messages[m])) << what << " message " << m;
          }
          EXPECT_EQ(fast_draws[k], draw) << what;
        }
      }
    }
  }
}

}  // namespace
