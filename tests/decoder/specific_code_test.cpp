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

// Graphs read from text are decoded by the real decoder. The first test draws a graph, writes it
// out, reads it back and gives both runs the same coset symbols and channel outputs, so that five
// iterations can be compared bit for bit. The second decodes a small hand-written graph, given in
// two notations, over twenty numbered runs and asks that nearly all end without symbol errors. In
// both, the code text supplies just the mapping, and the graph is handed over with UseGivenGraph
// before decoding.
std::string RegularCode(int q) {
  std::ostringstream text;
  text << "l 3 1.0\nr 6 1.0\nm " << q;
  for (int a = 0; a < q; ++a) {
    // Evenly spaced levels around zero: q = 4 gives -3 -1 1 3.
    text << ' ' << 2 * a - (q - 1);
  }
  text << '\n';
  return text.str();
}

// Compares bytes, so 0.0 and -0.0 count as different and rounding differences are not forgiven.
bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

TEST(specific_code_test, a_re_read_graph_decodes_as_the_drawn_one) {
  for (int q : {2, 16, 64}) {
    SCOPED_TRACE(q);
    AWGN_Channel channel;
    channel = AWGN_Channel(GaussianSigma(q == 2 ? 2.5 : q == 16 ? 13 : 20));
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
    // Both runs must share coset symbols and channel outputs, or their channel messages would
    // differ from the start. The copies have to be in place before InitializeMessages builds the
    // messages.
    code.graph.coset_symbol = drawn.graph().coset_symbol;
    given.SendThroughChannel();
    for (int v = 0; v < drawn.outputs().count; ++v) {
      // Replaces the outputs this run has just drawn for itself by those of the drawn run.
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

// Twelve symbols over GF(4): node 12 has no edge, node 1 meets check 5 twice
// and node 6 meets check 3 twice. The same code in both layouts and both
// label conventions (values 1, 2, 3 are the powers 0, 1, 2 of x).
const char* const CHECK_ROWS_BY_VALUE =
    "12 6 4\n"
    "4 2 2 2 2 2 2 2 2 2 2 0\n"
    "4 4 4 4 4 4\n"
    "3 1 8 2 10 3 7 1\n"
    "1 2 2 3 9 1 5 2\n"
    "4 3 6 1 11 2 6 3\n"
    "1 1 4 2 10 3 11 1\n"
    "1 2 1 3 7 1 5 2\n"
    "2 3 8 1 9 2 3 3\n";
// Here the variable rows come first and the check rows follow. The blank line between them is the
// row of node 12, which has no edge. Check 1 meets node 8 with label 2 in the text above and with
// power 1 here. The first three lines end in a carriage return and a newline, so the reader has to
// accept both line endings.
const char* const BOTH_ROWS_BY_POWER =
    "12 6 4 power\r\n"
    "4 2 2 2 2 2 2 2 2 2 2 0\r\n"
    "4 4 4 4 4 4\r\n"
    "5 2 2 1 4 0 5 1\n"
    "6 2 2 2\n"
    "1 0 6 2\n"
    "4 1 3 2\n"
    "5 1 2 1\n"
    "3 2 3 0\n"
    "1 0 5 0\n"
    "6 0 1 1\n"
    "2 0 6 1\n"
    "4 2 1 2\n"
    "3 1 4 0\n"
    "\n"
    "3 0 8 1 10 2 7 0\n"
    "1 1 2 2 9 0 5 1\n"
    "4 2 6 0 11 1 6 2\n"
    "1 0 4 1 10 2 11 0\n"
    "1 1 1 2 7 0 5 1\n"
    "2 2 8 0 9 1 3 2\n";

TEST(specific_code_test, hand_written_graphs_decode_and_converge) {
  for (const char* text : {CHECK_ROWS_BY_VALUE, BOTH_ROWS_BY_POWER}) {
    graph_file read = ReadGraphFile(text, "hand");
    ASSERT_TRUE(read.ok) << read.error;
    // Degrees 4, ten times 2, and 0 add up to 24, as do six checks of degree 4; a doubled edge
    // counts twice.
    ASSERT_EQ(read.graph.E, 24);
    std::istringstream code_text("m 4 -3 -1 1 3\n");
    LDPC_Code code(code_text, code_file_use::mapping_only);
    AWGN_Channel channel;
    channel = AWGN_Channel(GaussianSigma(14.0));
    channel.ProcessMapping(code.ensemble.symbol_mapping);
    bp_decoder decoder;
    run_seeding seeding = run_seeding::Repeatable(9);
    decoding_run run(code, channel, decoder, seeding);
    // The graph is moved out, so read.graph must not be used after this line.
    run.UseGivenGraph(std::move(read.graph));
    int converged = 0;
    for (std::uint32_t number = 1; number <= 20; ++number) {
      struct : decode_observer {
        void InitialRate(double) override {}
        void Iteration(int, double) override {}
      } quiet;
      testing::internal::CaptureStderr();
      const decode_result result = run.Run(run_plan{number, 0, 30}, quiet);
      testing::internal::GetCapturedStderr();
      const decision_errors errors = run.CountErrors();
      // The node without edges is counted too.
      EXPECT_EQ(errors.symbols, 12);
      // Convergence alone is not enough: node 12 is decided from its channel message, and no check
      // can correct it.
      if (result.stop == stop_reason::converged && errors.symbol_errors == 0) {
        ++converged;
      }
    }
    // Leaves room for two of the twenty noise draws to fail.
    EXPECT_GE(converged, 18);
  }
}

}  // namespace
