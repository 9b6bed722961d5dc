// Tests of the node updates on caller-laid-out blocks: one check node and one
// variable node give the very bytes of the decoder's sweeps on a graph of
// that one node, for every build of the kernels, and a block of independent
// nodes gives what the nodes give one at a time.
#include "decoder/node_updates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "decoder/decoder.h"
#include "gf/gfq.h"
#include "tests/support/kernel_builds.h"
#include "tests/support/star_graph.h"

namespace {

// Random messages go through the decoder's own sweeps on a one-node star graph and then, as flat
// arrays, through the block updates, and the results must agree byte for byte. The arrays hold q
// doubles per edge, edge after edge; start bounds the edges of a node and target names the output
// row of an edge. The parameterised tests work out the expected messages once and repeat the block
// call for each kernel set. GFq::Initialize has to come before labels, decoders or updates are
// made for a field. The last test uses no star: it compares one block of four nodes with four
// blocks of one.
std::vector<double> RandomMessage(int q, std::mt19937& rng) {
  std::uniform_real_distribution<double> entry(0.0, 1.0);
  std::vector<double> m(q);
  double sum = 0.0;
  for (double& x : m) {
    // About one entry in ten is an exact zero, so products with zero factors are met as well.
    x = entry(rng) < 0.1 ? 0.0 : entry(rng);
    sum += x;
  }
  // Keeps the divisor above zero even if all entries were drawn as 0; the message is then 1 at
  // symbol 0 and 0 elsewhere.
  m[0] += 0.01;
  for (double& x : m) {
    x /= sum + 0.01;
  }
  return m;
}

// Stricter than ==: 0.0 and -0.0 differ, while a NaN matches a NaN of the same bits. b must hold
// at least as many entries as a.
bool SameBytes(std::span<const double> a, const double* b) {
  return std::memcmp(a.data(), b, a.size_bytes()) == 0;
}

struct node_case {
  int q;
  int degree;
};

class node_updates_test : public ::testing::TestWithParam<node_case> {};

TEST_P(node_updates_test, one_check_node_gives_the_sweeps_bytes) {
  const auto [q, d] = GetParam();
  GFq::Initialize(q);
  std::mt19937 rng(17 * q + d);
  const std::vector<int> labels = RandomLabels(q, d, rng);
  std::vector<double> inputs;
  for (int j = 0; j < d; ++j) {
    const std::vector<double> m = RandomMessage(q, rng);
    inputs.insert(inputs.end(), m.begin(), m.end());
  }
  star_decoder star(labels, true);
  for (int j = 0; j < d; ++j) {
    std::memcpy(star.decoder().Rightbound(j).data(), inputs.data() + j * q, q * sizeof(double));
  }
  star.decoder().CheckNodeSweep();

  const int start[2] = {0, d};
  std::vector<symbol_value> label(labels.begin(), labels.end());
  std::vector<int> target(d);
  for (int j = 0; j < d; ++j) {
    // With d = 3, edges 0, 1, 2 go to rows 2, 1, 0, so an update that ignored target would put
    // edges 0 and 2 in the wrong rows.
    target[j] = d - 1 - j;  // any layout of the outputs
  }
  for (const kernel_set kernels : EVERY_KERNEL_SET) {
    const node_updates updates(q, kernels);
    const update_scratch scratch(q, d, 1);
    // A row left unwritten keeps its -1.0 entries and fails the comparison.
    std::vector<double> outputs(static_cast<std::size_t>(d) * q, -1.0);
    check_block block;
    block.start = start;
    block.nodes = 1;
    block.rightbound = inputs.data();
    block.label = label.data();
    block.leftbound = outputs.data();
    block.target = target.data();
    updates.CheckNodes(block, scratch);
    for (int j = 0; j < d; ++j) {
      EXPECT_TRUE(SameBytes(star.decoder().Leftbound(j), outputs.data() + target[j] * q))
          << "edge " << j << " " << KernelName(kernels);
    }
  }
}

TEST_P(node_updates_test, one_variable_node_gives_the_sweeps_bytes) {
  const auto [q, d] = GetParam();
  GFq::Initialize(q);
  std::mt19937 rng(31 * q + d);
  const std::vector<double> channel = RandomMessage(q, rng);
  std::vector<double> inputs;
  for (int j = 0; j < d; ++j) {
    const std::vector<double> m = RandomMessage(q, rng);
    inputs.insert(inputs.end(), m.begin(), m.end());
  }
  // Labels play no part in a variable node's products, so all of them are 1.
  star_decoder star(std::vector<int>(d, 1), false);
  std::memcpy(star.decoder().ChannelMessage(0).data(), channel.data(), q * sizeof(double));
  for (int j = 0; j < d; ++j) {
    std::memcpy(star.decoder().Leftbound(j).data(), inputs.data() + j * q, q * sizeof(double));
  }
  star.decoder().VariableNodeSweep();

  const int start[2] = {0, d};
  std::vector<int> target(d);
  for (int j = 0; j < d; ++j) {
    target[j] = j;
  }
  for (const kernel_set kernels : EVERY_KERNEL_SET) {
    const node_updates updates(q, kernels);
    const update_scratch scratch(q, 1, d);
    std::vector<double> outputs(static_cast<std::size_t>(d) * q, -1.0);
    std::vector<symbol_value> ties(d), first(d);
    symbol_value app_ties = 0, app_first = 0;
    variable_block block;
    block.start = start;
    block.nodes = 1;
    block.channel = channel.data();
    block.leftbound = inputs.data();
    block.rightbound = outputs.data();
    block.target = target.data();
    block.ties = ties.data();
    block.first = first.data();
    block.app_ties = &app_ties;
    block.app_first = &app_first;
    updates.VariableNodes(block, scratch);
    for (int j = 0; j < d; ++j) {
      const std::span<const double> expected = star.decoder().Rightbound(j);
      EXPECT_TRUE(SameBytes(expected, outputs.data() + j * q))
          << "edge " << j << " " << KernelName(kernels);
      // The recorded decision: the count of the largest entries and the first.
      const double largest = *std::max_element(expected.begin(), expected.end());
      // The count includes the largest entry itself, so a message without a tie records 1; {0.2,
      // 0.4, 0.4} gives ties 2 and first 1.
      EXPECT_EQ(ties[j], std::count(expected.begin(), expected.end(), largest));
      EXPECT_EQ(first[j], std::find(expected.begin(), expected.end(), largest) - expected.begin());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(fields_and_degrees, node_updates_test,
                         ::testing::Values(node_case{2, 3}, node_case{2, 6}, node_case{4, 3},
                                           node_case{4, 6}, node_case{8, 2}, node_case{16, 6},
                                           node_case{32, 9}, node_case{64, 3}, node_case{64, 6},
                                           node_case{64, 12}));

// Nodes of one block are independent: each gives what it gives alone.
TEST(node_updates_block_test, a_block_of_check_nodes_is_its_nodes_one_by_one) {
  const int q = 16;
  GFq::Initialize(q);
  std::mt19937 rng(5);
  // Four nodes of degrees 6, 3, 6 and 4 on 19 edge positions, so node boundaries do not fall at a
  // fixed stride.
  const std::vector<int> start = {0, 6, 9, 15, 19};
  const int positions = start.back();
  std::vector<double> inputs;
  std::vector<symbol_value> label;
  for (int p = 0; p < positions; ++p) {
    const std::vector<double> m = RandomMessage(q, rng);
    inputs.insert(inputs.end(), m.begin(), m.end());
    label.push_back(static_cast<symbol_value>(RandomLabels(q, 1, rng)[0]));
  }
  std::vector<int> target(positions);
  for (int p = 0; p < positions; ++p) {
    target[p] = p;
  }
  const node_updates updates(q, false);
  // Sized for the largest degree in the block, 6. The same scratch serves all five calls, so what
  // an earlier call left in it must not change a later result.
  const update_scratch scratch(q, 6, 1);
  std::vector<double> together(static_cast<std::size_t>(positions) * q);
  check_block block{start.data(), 4, inputs.data(), label.data(), together.data(), target.data()};
  updates.CheckNodes(block, scratch);
  for (int c = 0; c < 4; ++c) {
    const int one[2] = {0, start[c + 1] - start[c]};
    std::vector<double> alone(static_cast<std::size_t>(one[1]) * q);
    // Inputs and labels are shifted to the node's first position: node 1 starts at label 6 and at
    // double 6 * 16 = 96. The target is not shifted, because it counts rows from the start of
    // alone.
    check_block single{
        one, 1, inputs.data() + start[c] * q, label.data() + start[c], alone.data(), target.data()};
    updates.CheckNodes(single, scratch);
    EXPECT_EQ(
        0, std::memcmp(alone.data(), together.data() + start[c] * q, alone.size() * sizeof(double)))
        << "node " << c;
  }
}

}  // namespace
