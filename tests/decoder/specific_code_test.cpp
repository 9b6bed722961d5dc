// A drawn graph written to a graph file and read back decodes as the drawn
// one: the same messages edge for edge, and the same rates when no tie among
// rightbound entries makes the edge numbering matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "channel/awgn_channel.h"
#include "code/graph_file.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "decoder/decoding_run.h"
#include "tests/support/decoder_run.h"

namespace {

std::string RegularCode(int q) {
  std::ostringstream text;
  text << "l 3 1.0\nr 6 1.0\nm " << q;
  for (int a = 0; a < q; ++a) {
    text << ' ' << 2 * a - (q - 1);
  }
  text << '\n';
  return text.str();
}

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

TEST(specific_code_test, a_re_read_graph_decodes_as_the_drawn_one) {
  for (int q : {2, 16, 64}) {
    SCOPED_TRACE(q);
    AWGN_Channel channel;
    channel.noise_sigma = std::sqrt(1.0 / std::pow(10.0, (q == 2 ? 2.5 : q == 16 ? 13 : 20) / 10));
    testing::internal::CaptureStderr();
    decoder_run drawn(RegularCode(q), 240, channel);
    drawn.Simulate();

    const graph_file read = ReadGraphFile(WriteGraphFile(drawn.graph(), q), "drawn");
    ASSERT_TRUE(read.ok) << read.error;
    std::istringstream code_text(RegularCode(q));
    LDPC_Code code(code_text, code_file_use::mapping_only);
    bp_decoder decoder;
    run_seeding seeding;
    decoding_run given(code, channel, decoder, seeding);
    given.UseGivenGraph(read.graph);
    given.BuildGraph(0);
    testing::internal::GetCapturedStderr();
    code.graph.coset_symbol = drawn.graph().coset_symbol;
    given.SendThroughChannel();
    for (int v = 0; v < drawn.outputs().count; ++v) {
      given.outputs()[v] = drawn.outputs()[v];
    }
    given.InitializeMessages();

    // Edge k of the file is the k-th edge in check order of the drawn graph.
    const std::vector<int>& drawn_edge = drawn.graph().check_edges;
    for (int iteration = 0; iteration < 5; ++iteration) {
      drawn.decoder().CheckNodeSweep();
      decoder.CheckNodeSweep();
      const double drawn_rate = drawn.decoder().VariableNodeSweep();
      const double given_rate = decoder.VariableNodeSweep();
      for (int k = 0; k < code.graph.E; ++k) {
        ASSERT_TRUE(SameBits(decoder.Leftbound(k), drawn.decoder().Leftbound(drawn_edge[k])));
        ASSERT_TRUE(SameBits(decoder.Rightbound(k), drawn.decoder().Rightbound(drawn_edge[k])));
      }
      EXPECT_EQ(given_rate, drawn_rate) << "iteration " << iteration + 1;
    }
  }
}

}  // namespace
