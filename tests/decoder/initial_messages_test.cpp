// Tests of the channel inputs and the initial messages: likelihood vectors
// on both channels, their copies into a node's records, and the size check.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/bsc_channel.h"
#include "channel/real_vector.h"
#include "code/graph.h"
#include "code/ldpc_code.h"
#include "decoder/decoder.h"
#include "gf/gfq.h"
#include "message/message.h"

namespace {

// q = 4, sent as one bit: symbols 0 and 3 at level 0, symbols 1 and 2 at level 1.
mapping BitMapping() {
  mapping map;
  map.q = 4;
  const double levels[] = {0, 1, 1, 0};
  for (int s = 0; s < 4; ++s) {
    map.levels[s] = levels[s];
  }
  return map;
}

void ExpectNear(const message& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.count, static_cast<int>(expected.size()));
  for (int i = 0; i < actual.count; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-15) << "entry " << i;
  }
}

void ExpectSame(const message& actual, const message& expected) {
  ASSERT_EQ(actual.count, expected.count);
  for (int i = 0; i < actual.count; ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
  }
}

TEST(initial_messages_test, binary_symmetric_channel_likelihoods) {
  struct Case {
    double channel_p;
    int coset;
    double output;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {0.0, 0, 0.0, {0.5, 0, 0, 0.5}},
      {0.0, 1, 1.0, {0.5, 0, 0, 0.5}},
      {0.1, 0, 1.0, {0.05, 0.45, 0.45, 0.05}},
      {0.1, 2, 0.0, {0.05, 0.45, 0.45, 0.05}},
  };
  GFq::Initialize(4);
  const mapping map = BitMapping();
  for (const Case& c : cases) {
    BSC_Channel channel;
    channel.channel_p = c.channel_p;
    ExpectNear(InitialMessage(GFq(c.coset), channel, map, c.output), c.expected);
  }
}

TEST(initial_messages_test, all_densities_zero_gives_the_uniform_message) {
  GFq::Initialize(4);
  mapping map = BitMapping();
  AWGN_Channel channel;
  channel.noise_sigma = 0.1;
  ExpectNear(InitialMessage(GFq(3), channel, map, 1e6), {0.25, 0.25, 0.25, 0.25});
}

TEST(initial_messages_test, node_gets_channel_app_and_rightbound_messages) {
  GFq::Initialize(4);
  const mapping map = BitMapping();
  BSC_Channel channel;
  channel.channel_p = 0.1;
  for (int degree : {0, 3}) {
    std::vector<edge> edges(degree);
    std::vector<edge*> slots(degree);
    for (int i = 0; i < degree; ++i) {
      slots[i] = &edges[i];
    }
    variable_node node;
    node.edges = slots.data();
    node.degree = node.MaxEdges = degree;
    node.mapping_ptr = &map;
    node.coset_symbol = GFq(1);
    node.InitFromChannelOutput(channel, 0.0);
    const message expected = InitialMessage(GFq(1), channel, map, 0.0);
    ExpectSame(node.channel_message, expected);
    ExpectSame(node.app_message, expected);
    for (const edge& e : edges) {
      ExpectSame(e.rightbound, expected);
      EXPECT_EQ(e.leftbound.count, -1);
    }
  }
}

// A small graph of 12 variable nodes over GF(4), built by the code itself.
class initial_messages_code_test : public ::testing::Test {
 protected:
  initial_messages_code_test() : in("l 3 1.0\nr 6 1.0\nm 4 0 1 1 0\n"), code(in, 12, &channel) {
    channel.channel_p = 0.1;
    code.GenerateGraph();
  }
  BSC_Channel channel;
  std::istringstream in;
  LDPC_Code code;
  real_vector inputs;
  real_vector outputs;
};

TEST_F(initial_messages_code_test, inputs_are_the_coset_levels_and_every_node_is_set) {
  code.GetChannelInputs(inputs);
  ASSERT_EQ(inputs.count, code.variable_list.count);
  for (int i = 0; i < inputs.count; ++i) {
    const variable_node& v = code.variable_list[i];
    EXPECT_EQ(inputs[i], code.symbol_mapping.levels[v.coset_symbol.val]);
  }
  channel.SimulateOutputs(inputs, outputs);
  code.Init_Messages(outputs);
  for (int i = 0; i < code.variable_list.count; ++i) {
    const variable_node& v = code.variable_list[i];
    const message expected =
        InitialMessage(v.coset_symbol, channel, code.symbol_mapping, outputs[i]);
    ExpectSame(v.channel_message, expected);
    ExpectSame(v.app_message, expected);
    for (int k = 0; k < v.degree; ++k) {
      ExpectSame(v.edges[k]->rightbound, expected);
    }
  }
}

TEST_F(initial_messages_code_test, outputs_of_another_size_end_the_process) {
  code.GetChannelInputs(inputs);
  for (int size : {inputs.count - 1, inputs.count + 1}) {
    outputs.Resize(size);
    for (int i = 0; i < size; ++i) {
      outputs[i] = 0.0;
    }
    EXPECT_EXIT(code.Init_Messages(outputs), testing::ExitedWithCode(1),
                "^LDPC_Code::Init_Messages: Incompatible sizes\n$");
  }
}

}  // namespace
