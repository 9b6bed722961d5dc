// Tests of the channel inputs and the initial messages: likelihood vectors
// on both channels, their copies into the decoder's arrays, and the size check.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/binary_image_channel.h"
#include "channel/bsc_channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "decoder/decoder.h"
#include "gf/gfq.h"
#include "tests/support/decoder_run.h"
#include "tests/support/message_builder.h"

namespace {

// q = 4, sent as one bit: symbols 0 and 3 at level 0, symbols 1 and 2 at level 1.
mapping BitMapping() {
  // Only the first four levels are set, one for each symbol below q.
  mapping map;
  map.q = 4;
  const double levels[] = {0, 1, 1, 0};
  for (int s = 0; s < 4; ++s) {
    map.levels[s] = levels[s];
  }
  return map;
}

// The initial message as a vector of q entries.
std::vector<double> Initial(GFq c, Channel& channel, const mapping& map, double y) {
  // The size must be set beforehand, because InitialMessage writes into the vector's existing
  // entries and does not grow it.
  std::vector<double> m(map.q);
  InitialMessage(c, channel, map, y, m);
  return m;
}

TEST(initial_messages_test, binary_symmetric_channel_likelihoods) {
  struct row {
    double channel_p;
    int coset;
    double output;
    std::vector<double> expected;
  };
  // Entry x is the likelihood of the level of symbol x plus the coset symbol, scaled to sum 1. In
  // the last row coset 2 takes x = 0, 1, 2, 3 to symbols 2, 3, 0, 1 with levels 1, 0, 0, 1. For
  // output 0 and p = 0.1 that gives 0.1, 0.9, 0.9, 0.1, and dividing by their sum 2 yields the
  // expected row.
  const row cases[] = {
      {0.0, 0, 0.0, {0.5, 0, 0, 0.5}},
      {0.0, 1, 1.0, {0.5, 0, 0, 0.5}},
      {0.1, 0, 1.0, {0.05, 0.45, 0.45, 0.05}},
      {0.1, 2, 0.0, {0.05, 0.45, 0.45, 0.05}},
  };
  // The field is static state shared by all GFq values, so it is set before the first element is
  // built.
  GFq::Initialize(4);
  const mapping map = BitMapping();
  for (const row& c : cases) {
    BSC_Channel channel;
    channel = BSC_Channel(c.channel_p);
    ExpectNear(Initial(GFq(c.coset), channel, map, c.output), c.expected, 1e-15);
  }
}

TEST(initial_messages_test, all_densities_zero_gives_the_uniform_message) {
  GFq::Initialize(4);
  mapping map = BitMapping();
  AWGN_Channel channel;
  channel = AWGN_Channel(0.1);
  // An output about 1e6 away from both levels makes every Gaussian density underflow to zero.
  // There is no sum to normalise by, so each of the four symbols gets 1/4.
  ExpectNear(Initial(GFq(3), channel, map, 1e6), {0.25, 0.25, 0.25, 0.25}, 1e-15);
}

// Writes only the q entries it is given room for, whatever the storage beyond.
TEST(initial_messages_test, writes_exactly_q_entries) {
  GFq::Initialize(4);
  const mapping map = BitMapping();
  BSC_Channel channel;
  channel = BSC_Channel(0.1);
  // One guard entry lies on each side of the four that are written. A probability cannot be -7, so
  // a stray write would show.
  std::vector<double> storage(6, -7.0);
  InitialMessage(GFq(0), channel, map, 1.0, std::span<double>(storage).subspan(1, 4));
  EXPECT_EQ(storage[0], -7.0);
  EXPECT_EQ(storage[5], -7.0);
  EXPECT_TRUE(
      SameBits(std::span<const double>(storage).subspan(1, 4), Initial(GFq(0), channel, map, 1.0)));
}

// A small graph of 12 variable nodes over GF(4) and its decoder.
class initial_messages_code_test : public ::testing::Test {
 protected:
  initial_messages_code_test() {
    // The channel gets its parameter before it is handed to decoder_run.
    channel = BSC_Channel(0.1);
    // What the construction prints to stderr is captured and dropped, which keeps it out of the
    // test log.
    testing::internal::CaptureStderr();
    run = std::make_unique<decoder_run>("l 3 1.0\nr 6 1.0\nm 4 0 1 1 0\n", 12, channel);
    testing::internal::GetCapturedStderr();
  }
  // Members are destroyed in reverse order, so the channel outlives the run that was built with
  // it.
  BSC_Channel channel;
  std::unique_ptr<decoder_run> run;
};

TEST_F(initial_messages_code_test, inputs_are_the_coset_levels_and_every_message_is_set) {
  const bipartite_graph& g = run->graph();
  real_vector& inputs = run->inputs();
  real_vector& outputs = run->outputs();
  GetChannelInputs(g, run->code().ensemble.symbol_mapping, inputs);
  // The loop below indexes coset_symbol by input, so a wrong count has to stop the test here.
  ASSERT_EQ(inputs.count, g.N);
  for (int i = 0; i < inputs.count; ++i) {
    EXPECT_EQ(inputs[i], run->code().ensemble.symbol_mapping.levels[g.coset_symbol[i]]);
  }
  channel.SimulateOutputs(inputs, outputs);
  run->decoder().Init_Messages(channel, run->code().ensemble.symbol_mapping, outputs);
  for (int v = 0; v < g.N; ++v) {
    const std::vector<double> expected =
        Initial(GFq(g.coset_symbol[v]), channel, run->code().ensemble.symbol_mapping, outputs[v]);
    // The comparison is bit for bit, without a tolerance, since both sides come from the same
    // computation on the same output.
    EXPECT_TRUE(SameBits(run->decoder().ChannelMessage(v), expected)) << v;
    // The edges of node v are the slice of variable_edges between two successive starts. Before
    // any iteration each of them carries the node's channel message unchanged.
    for (int p = g.variable_start[v]; p < g.variable_start[v + 1]; ++p) {
      EXPECT_TRUE(SameBits(run->decoder().Rightbound(g.variable_edges[p]), expected)) << v;
    }
  }
}

TEST_F(initial_messages_code_test, outputs_of_another_size_end_the_process) {
  real_vector& inputs = run->inputs();
  real_vector& outputs = run->outputs();
  GetChannelInputs(run->graph(), run->code().ensemble.symbol_mapping, inputs);
  // One output too few and one too many: a check for only a shortage or only an excess would fail
  // one of the two.
  for (int size : {inputs.count - 1, inputs.count + 1}) {
    outputs.Resize(size);
    for (int i = 0; i < size; ++i) {
      outputs[i] = 0.0;
    }
    // The statement runs in a child process, so its exit leaves this process alive to try the
    // second size.
    EXPECT_EXIT(run->decoder().Init_Messages(channel, run->code().ensemble.symbol_mapping, outputs),
                testing::ExitedWithCode(1), "^LDPC_Code::Init_Messages: Incompatible sizes\n$");
  }
}

// Over GF(8) on the binary-image channel every node has three inputs and
// outputs, and its message is computed from its own three outputs.
class binary_image_code_test : public ::testing::Test {
 protected:
  binary_image_code_test() {
    testing::internal::CaptureStderr();
    run = std::make_unique<decoder_run>("l 3 1.0\nr 6 1.0\nm 8 0 1 2 3 4 5 6 7\n", 16, channel);
    testing::internal::GetCapturedStderr();
  }
  // Three bits per symbol, as 8 = 2^3.
  binary_image_channel channel{3, 0.8};
  std::unique_ptr<decoder_run> run;
};

TEST_F(binary_image_code_test, every_node_reads_its_own_bits) {
  const bipartite_graph& g = run->graph();
  const mapping& map = run->code().ensemble.symbol_mapping;
  real_vector& inputs = run->inputs();
  real_vector& outputs = run->outputs();
  GetChannelInputs(g, map, channel, inputs);
  ASSERT_EQ(inputs.count, 3 * g.N);
  for (int v = 0; v < g.N; ++v) {
    for (int i = 0; i < 3; ++i) {
      // Bit i of node v sits at 3v + i, so node 2 owns positions 6, 7 and 8.
      EXPECT_EQ(inputs[3 * v + i], BitLevel(g.coset_symbol[v], i)) << v;
    }
  }
  channel.SimulateOutputs(inputs, outputs);
  run->decoder().Init_Messages(channel, map, outputs);
  for (int v = 0; v < g.N; ++v) {
    std::vector<double> expected(8);
    // The span covers just this node's three outputs. A decoder that used a wrong stride or offset
    // would feed other values into the message and fail the bitwise comparison.
    InitialMessage(GFq(g.coset_symbol[v]), channel, map,
                   std::span<const double>(outputs.elements + 3 * v, 3), expected);
    EXPECT_TRUE(SameBits(run->decoder().ChannelMessage(v), expected)) << v;
    for (int p = g.variable_start[v]; p < g.variable_start[v + 1]; ++p) {
      EXPECT_TRUE(SameBits(run->decoder().Rightbound(g.variable_edges[p]), expected)) << v;
    }
  }
}

TEST_F(binary_image_code_test, one_output_per_node_is_the_wrong_size) {
  real_vector& outputs = run->outputs();
  // N outputs would suit a channel with one output per symbol, but here 3N are needed, so the size
  // check has to take the channel into account.
  outputs.Resize(run->graph().N);
  for (int i = 0; i < outputs.count; ++i) {
    outputs[i] = 0.0;
  }
  EXPECT_EXIT(run->decoder().Init_Messages(channel, run->code().ensemble.symbol_mapping, outputs),
              testing::ExitedWithCode(1), "^LDPC_Code::Init_Messages: Incompatible sizes\n$");
}

}  // namespace
