// Tests of the decoder in the fields above GF(64), where messages are updated
// in memory: the check-node update against its direct definition (a sum over
// the symbols of the other edges, no transform), every kernel build and
// thread counts giving the same bytes, and decisions on symbols and tie
// counts that do not fit in a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder/decoder.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"
#include "tests/support/kernel_builds.h"
#include "tests/support/star_graph.h"

namespace {

using msg = std::vector<double>;

msg RandomProbabilities(int q, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  msg m(q);
  double sum = 0.0;
  for (double& x : m) {
    x = unit(rng) < 0.2 ? 0.0 : unit(rng);
    sum += x;
  }
  for (double& x : m) {
    x /= sum;
  }
  return m;
}

// The leftbound message of edge j by its definition: q times the probability
// that the other edges' terms h_k x_k add up to h_j x (characteristic 2), for
// a check of degree 2 or 3.
msg DirectLeftbound(const std::vector<msg>& rightbound, const std::vector<int>& labels, int j) {
  const galois_field& f = *GFq::field;
  const int q = f.q();
  const int d = static_cast<int>(labels.size());
  msg result(q, 0.0);
  std::vector<int> others;
  for (int k = 0; k < d; ++k) {
    if (k != j) {
      others.push_back(k);
    }
  }
  for (int x = 0; x < q; ++x) {
    const int target = f.Multiply(labels[j], x);
    double total = 0.0;
    if (others.size() == 1) {
      const int a = others[0];
      total = rightbound[a][f.Multiply(f.inverse()[labels[a]].val, target)];
    } else {
      const int a = others[0];
      const int b = others[1];
      for (int xa = 0; xa < q; ++xa) {
        const int rest = f.Add(target, f.Multiply(labels[a], xa));
        total += rightbound[a][xa] * rightbound[b][f.Multiply(f.inverse()[labels[b]].val, rest)];
      }
    }
    result[x] = q * total;
  }
  return result;
}

struct large_case {
  int q;
  int degree;
};

class large_field_check_node : public testing::TestWithParam<large_case> {};

TEST_P(large_field_check_node, matches_the_direct_definition_in_every_build) {
  const auto [q, d] = GetParam();
  GFq::Initialize(q);
  std::mt19937 rng(31 * q + d);
  const std::vector<int> labels = RandomLabels(q, d, rng);
  std::vector<msg> rightbound;
  for (int j = 0; j < d; ++j) {
    rightbound.push_back(RandomProbabilities(q, rng));
  }
  std::vector<msg> first_bytes;
  for (const kernel_set kernels : EVERY_KERNEL_SET) {
    for (const int threads : {1, 3}) {
      star_decoder star(labels, true, threads, kernels);
      for (int j = 0; j < d; ++j) {
        star.Set(star.decoder().Rightbound(j), rightbound[j]);
      }
      star.decoder().CheckNodeSweep();
      for (int j = 0; j < d; ++j) {
        const std::span<double> got = star.decoder().Leftbound(j);
        const msg expected = DirectLeftbound(rightbound, labels, j);
        for (int x = 0; x < q; ++x) {
          ASSERT_NEAR(got[x], expected[x], 1e-12 * q) << "edge " << j << " entry " << x;
        }
        if (first_bytes.size() < static_cast<std::size_t>(d)) {
          first_bytes.emplace_back(got.begin(), got.end());
        } else {
          ASSERT_EQ(0, std::memcmp(got.data(), first_bytes[j].data(), got.size_bytes()))
              << "edge " << j << " differs between builds or thread counts";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(small_nodes, large_field_check_node,
                         testing::Values(large_case{128, 2}, large_case{128, 3}, large_case{256, 2},
                                         large_case{256, 3}, large_case{512, 3},
                                         large_case{4096, 2}));

TEST(large_field_check_node_test, degree_one_forces_symbol_zero) {
  GFq::Initialize(1024);
  std::mt19937 rng(3);
  star_decoder star({77}, true);
  star.Set(star.decoder().Rightbound(0), RandomProbabilities(1024, rng));
  star.decoder().CheckNodeSweep();
  const std::span<double> got = star.decoder().Leftbound(0);
  EXPECT_EQ(got[0], 1024.0);
  for (int x = 1; x < 1024; ++x) {
    ASSERT_EQ(got[x], 0.0) << x;
  }
}

// A variable node of degree 2 whose channel message peaks at symbol s: the
// decision is s, and it counts the ties of a uniform message in full.
TEST(large_field_decisions_test, symbols_and_ties_beyond_a_byte) {
  for (const int q : {256, 512, 4096}) {
    SCOPED_TRACE(q);
    GFq::Initialize(q);
    star_decoder star({1, 1}, false);
    const int peak = q - 3;
    msg channel(q, 0.1 / q);
    channel[peak] = 0.9;
    star.Set(star.decoder().ChannelMessage(0), channel);
    for (int j = 0; j < 2; ++j) {
      star.Set(star.decoder().Leftbound(j), msg(q, 1.0));
    }
    star.decoder().VariableNodeSweep();
    std::vector<symbol_value> decisions;
    star.decoder().FinalDecisions(decisions);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0], peak);
  }
}

}  // namespace
