// Tests of variable nodes of high degree: products that would leave the range
// of doubles (many confident leftbound messages, or a few that disagree so
// much that their product sinks below the smallest double), against the
// normalised product worked out in the log domain; the running products above
// the direct degree; and the time of one update at a degree of hundreds of
// thousands. Each case runs through the decoder's sweep and through the node
// updates of density evolution, with every build of the kernels.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "decoder/node_updates.h"
#include "decoder/sweep_kernels.h"
#include "gf/gfq.h"
#include "tests/support/kernel_builds.h"
#include "tests/support/star_graph.h"

namespace {

using msg = std::vector<double>;

// A variable node: its channel message and the leftbound message of each edge.
struct node_inputs {
  msg channel;
  std::vector<msg> leftbound;
};

// What a node update wrote: the rightbound message of each edge, the
// rightbound rate of the sweep (decoder only; -1 from the node updates) and
// the a-posteriori decision.
struct node_outputs {
  std::vector<msg> rightbound;
  double rate = -1;
  int decision = -1;
};

node_outputs UpdateInDecoder(const node_inputs& in, kernel_set kernels) {
  const int d = static_cast<int>(in.leftbound.size());
  star_decoder star(std::vector<int>(d, 1), false, 1, kernels);
  star.Set(star.decoder().ChannelMessage(0), in.channel);
  for (int i = 0; i < d; ++i) {
    star.Set(star.decoder().Leftbound(i), in.leftbound[i]);
  }
  node_outputs out;
  out.rate = star.decoder().VariableNodeSweep();
  std::vector<symbol_value> decisions;
  star.decoder().FinalDecisions(decisions);
  out.decision = decisions.at(0);
  for (int i = 0; i < d; ++i) {
    const std::span<double> r = star.decoder().Rightbound(i);
    out.rightbound.emplace_back(r.begin(), r.end());
  }
  return out;
}

node_outputs UpdateInBlock(const node_inputs& in, kernel_set kernels) {
  const int q = GFq::q;
  const int d = static_cast<int>(in.leftbound.size());
  std::vector<int> start = {0, d};
  std::vector<int> target(d);
  std::vector<double> leftbound;
  for (int i = 0; i < d; ++i) {
    target[i] = d - 1 - i;  // scattered, as density evolution lays them out
    leftbound.insert(leftbound.end(), in.leftbound[i].begin(), in.leftbound[i].end());
  }
  std::vector<double> rightbound(static_cast<std::size_t>(d) * q, -7.0);
  std::vector<symbol_value> ties(d), first(d), app_ties(1), app_first(1);
  variable_block block;
  block.start = start.data();
  block.nodes = 1;
  block.channel = in.channel.data();
  block.leftbound = leftbound.data();
  block.rightbound = rightbound.data();
  block.target = target.data();
  block.ties = ties.data();
  block.first = first.data();
  block.app_ties = app_ties.data();
  block.app_first = app_first.data();
  const node_updates updates(q, kernels);
  const update_scratch scratch(q, 1, d);
  updates.VariableNodes(block, scratch);
  node_outputs out;
  out.decision = app_ties[0] == 1 ? app_first[0] : -1;
  for (int i = 0; i < d; ++i) {
    const double* r = rightbound.data() + static_cast<std::size_t>(target[i]) * q;
    out.rightbound.emplace_back(r, r + q);
  }
  return out;
}

// The channel message times every leftbound message but edge `excluded`,
// normalised, from sums of logarithms; entries of a zero factor are 0.
msg NormalisedProductInLogs(const node_inputs& in, int excluded) {
  const std::size_t q = in.channel.size();
  std::vector<double> logs(q);
  std::vector<bool> zero(q, false);
  for (std::size_t k = 0; k < q; ++k) {
    zero[k] = !(in.channel[k] > 0);
    logs[k] = zero[k] ? 0 : std::log(in.channel[k]);
    for (std::size_t i = 0; i < in.leftbound.size(); ++i) {
      if (static_cast<int>(i) == excluded) {
        continue;
      }
      zero[k] = zero[k] || !(in.leftbound[i][k] > 0);
      logs[k] += zero[k] ? 0 : std::log(in.leftbound[i][k]);
    }
  }
  double largest = -INFINITY;
  for (std::size_t k = 0; k < q; ++k) {
    largest = zero[k] ? largest : std::max(largest, logs[k]);
  }
  msg result(q);
  double sum = 0;
  for (std::size_t k = 0; k < q; ++k) {
    result[k] = zero[k] ? 0 : std::exp(logs[k] - largest);
    sum += result[k];
  }
  for (double& x : result) {
    x /= sum;
  }
  return result;
}

void ExpectNear(const msg& actual, const msg& expected, double relative, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t k = 0; k < actual.size(); ++k) {
    EXPECT_NEAR(actual[k], expected[k], relative * expected[k] + 1e-300) << what << " entry " << k;
  }
}

// `share` of the probability on symbol `favoured`, the rest spread evenly,
// scaled to sum to `total`.
msg Leaning(int q, int favoured, double share, double total) {
  msg m(q, total * (1 - share) / (q - 1));
  m[favoured] = total * share;
  return m;
}

// Every edge hears the same message, as from checks of degree 1 or from a
// population that agrees.
node_inputs AllAlike(int q, int d, const msg& leftbound) {
  node_inputs in;
  in.channel = Leaning(q, 0, 0.6, 1.0);
  in.leftbound.assign(d, leftbound);
  return in;
}

// Checks the rightbound messages of every edge against the log domain, through
// the decoder's sweep and the node updates, with every kernel build.
void ExpectLogDomainProducts(const node_inputs& in, double relative, const std::string& what) {
  const int d = static_cast<int>(in.leftbound.size());
  std::vector<msg> expected;
  for (int i = 0; i < d; ++i) {
    expected.push_back(NormalisedProductInLogs(in, i));
  }
  const bool favours_zero = expected[0][0] > 0.5;
  for (const kernel_set kernels : EVERY_KERNEL_SET) {
    const std::string build = what + " " + KernelName(kernels);
    const node_outputs sweep = UpdateInDecoder(in, kernels);
    const node_outputs block = UpdateInBlock(in, kernels);
    for (int i = 0; i < d; i += std::max(1, d / 7)) {
      ExpectNear(sweep.rightbound[i], expected[i], relative,
                 build + " sweep edge " + std::to_string(i));
      ExpectNear(block.rightbound[i], expected[i], relative,
                 build + " block edge " + std::to_string(i));
    }
    if (favours_zero) {
      EXPECT_EQ(sweep.rate, 0.0) << build;
      EXPECT_EQ(sweep.decision, 0) << build << " sweep";
      EXPECT_EQ(block.decision, 0) << build << " block";
    }
  }
}

struct degree_case {
  int q;
  int degree;
};

void PrintTo(const degree_case& c, std::ostream* os) {
  *os << "GF(" << c.q << ") degree " << c.degree;
}

// Around d * log2(q) = 1024, where the product of d leftbound messages
// summing to q passes the largest double, and around the direct degree.
const degree_case DEGREE_CASES[] = {{2, 1023}, {2, 1025}, {2, 2000}, {4, 511},  {4, 513},
                                    {4, 1000}, {4, 1001}, {4, 5000}, {8, 342},  {8, 1200},
                                    {16, 255}, {16, 257}, {16, 700}, {32, 205}, {32, 999},
                                    {64, 170}, {64, 171}, {64, 180}, {64, 1002}};

class high_degree_test : public testing::TestWithParam<degree_case> {};

TEST_P(high_degree_test, certain_checks_give_certain_messages) {
  const degree_case c = GetParam();
  GFq::Initialize(c.q);
  msg certain(c.q, 0.0);
  certain[0] = c.q;
  ExpectLogDomainProducts(AllAlike(c.q, c.degree, certain), 0, "certain leftbound messages");
}

TEST_P(high_degree_test, leaning_checks_give_the_product_of_the_log_domain) {
  const degree_case c = GetParam();
  GFq::Initialize(c.q);
  // Symbol 0 gains a factor of 2 (1.5 in GF(2)) over symbol 1 per edge and
  // more over the others: far past the largest double in the plain product
  // at these degrees.
  msg leaning(c.q, 0.1 * c.q / (c.q - 2 > 0 ? c.q - 2 : 1));
  leaning[0] = 0.6 * c.q;
  leaning[1] = (c.q == 2 ? 0.4 : 0.3) * c.q;
  ExpectLogDomainProducts(AllAlike(c.q, c.degree, leaning), 1e-9, "leaning leftbound messages");
}

INSTANTIATE_TEST_SUITE_P(degrees, high_degree_test, testing::ValuesIn(DEGREE_CASES),
                         [](const testing::TestParamInfo<degree_case>& param_info) {
                           return "gf" + std::to_string(param_info.param.q) + "_degree_" +
                                  std::to_string(param_info.param.degree);
                         });

// Edges that disagree: half lean to symbol 0, half to symbol 1, so the plain
// product of all of them sinks below the smallest double while the two
// symbols stay even.
TEST(high_degree_underflow_test, disagreeing_checks_keep_their_balance) {
  for (int q : {2, 4, 64}) {
    GFq::Initialize(q);
    for (int d : {400, 1001, 3000}) {
      node_inputs in;
      in.channel = msg(q, 1.0 / q);
      for (int i = 0; i < d; ++i) {
        in.leftbound.push_back(Leaning(q, i % 2, 0.9, q));
      }
      ExpectLogDomainProducts(in, 1e-9,
                              "GF(" + std::to_string(q) + ") degree " + std::to_string(d));
    }
  }
}

// Four checks, each all but sure of a different symbol: for every edge the
// plain product of the other three is below the smallest double in every
// entry, yet the three symbols they favour stay even.
TEST(high_degree_underflow_test, a_few_extreme_checks_that_disagree_keep_their_product) {
  GFq::Initialize(4);
  node_inputs in;
  in.channel = msg(4, 0.25);
  for (int favoured = 0; favoured < 4; ++favoured) {
    msg sure(4, 4e-170);
    sure[favoured] = 4.0;
    in.leftbound.push_back(sure);
  }
  ExpectLogDomainProducts(in, 1e-12, "four extreme checks");
}

// Above the direct degree the update is linear in the degree: a node of
// degree 300,000 takes milliseconds (direct products would take minutes).
TEST(high_degree_time_test, a_degree_of_300000_updates_in_moments) {
  GFq::Initialize(4);
  const int d = 300000;
  star_decoder star(std::vector<int>(d, 1), false);
  star.Set(star.decoder().ChannelMessage(0), Leaning(4, 0, 0.6, 1.0));
  for (int i = 0; i < d; ++i) {
    star.Set(star.decoder().Leftbound(i), Leaning(4, 0, 0.4, 4.0));
  }
  const auto began = std::chrono::steady_clock::now();
  const double rate = star.decoder().VariableNodeSweep();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(rate, 0.0);
  EXPECT_LT(seconds, 10.0);
  const msg expected = NormalisedProductInLogs(
      node_inputs{Leaning(4, 0, 0.6, 1.0), std::vector<msg>(d, Leaning(4, 0, 0.4, 4.0))}, 0);
  const std::span<const double> r = star.decoder().Rightbound(0);
  ExpectNear(msg(r.begin(), r.end()), expected, 1e-6, "edge 0");
}

// The scratch of a worker stops growing at the direct degree.
TEST(high_degree_time_test, scratch_stops_growing_at_the_direct_degree) {
  EXPECT_EQ(VariableScratchDoubles(64, 1000000),
            VariableScratchDoubles(64, LARGEST_DIRECT_PRODUCT_DEGREE));
  EXPECT_LT(VariableScratchDoubles(64, 999), VariableScratchDoubles(64, 1000));
}

}  // namespace
