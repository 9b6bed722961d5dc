// Fuzz target: a graph file is read; an accepted graph must be sound, must
// come back unchanged through the writer and the reader, and a small one is
// decoded for a few iterations on the Gaussian channel.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "channel/awgn_channel.h"
#include "code/graph.h"
#include "code/graph_file.h"
#include "code/ldpc_code.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "decoder/decoder.h"
#include "decoder/decoding_run.h"
#include "fuzz/harness.h"
#include "gf/gfq.h"

namespace {

constexpr int ITERATIONS = 3;
// Larger graphs only measure the fuzzer's memory limit and speed.
constexpr int MAX_DECODED_EDGES = 1 << 14;

// A broken promise of the reader or the writer is a finding.
void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Each side's ranges cover 0 .. E in order and list every edge once, at the
// node the edge names.
void RequireSide(const std::vector<int>& start, const std::vector<int>& listed,
                 const std::vector<int>& edge_end, int count, int E) {
  Require(start.size() == static_cast<std::size_t>(count) + 1 && start[0] == 0 &&
          start[count] == E && listed.size() == static_cast<std::size_t>(E));
  std::vector<int> seen(static_cast<std::size_t>(E));
  for (int i = 0; i < count; ++i) {
    Require(start[i] <= start[i + 1]);
    for (int p = start[i]; p < start[i + 1]; ++p) {
      Require(listed[p] >= 0 && listed[p] < E && edge_end[listed[p]] == i);
      ++seen[listed[p]];
    }
  }
  for (const int s : seen) {
    Require(s == 1);
  }
}

void RequireSoundGraph(const graph_file& read) {
  const bipartite_graph& g = read.graph;
  Require(g.N >= 1 && g.M >= 0 && g.E >= 0);
  const auto E = static_cast<std::size_t>(g.E);
  Require(g.edge_variable.size() == E && g.edge_check.size() == E && g.edge_label.size() == E);
  Require(g.coset_symbol.size() == static_cast<std::size_t>(g.N));
  Require(g.max_edges.size() == static_cast<std::size_t>(g.N) + g.M);
  for (std::size_t j = 0; j < E; ++j) {
    Require(g.edge_variable[j] >= 0 && g.edge_variable[j] < g.N);
    Require(g.edge_check[j] >= 0 && g.edge_check[j] < g.M);
    Require(g.edge_label[j] >= 1 && g.edge_label[j] < read.q);
  }
  RequireSide(g.variable_start, g.variable_edges, g.edge_variable, g.N, g.E);
  RequireSide(g.check_start, g.check_edges, g.edge_check, g.M, g.E);
  for (int v = 0; v < g.N; ++v) {
    Require(g.VariableDegree(v) == g.max_edges[v]);
  }
  for (int c = 0; c < g.M; ++c) {
    Require(g.CheckDegree(c) == g.max_edges[g.N + c]);
    // Edges are numbered in check-row order.
    for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
      Require(g.check_edges[p] == p);
    }
  }
}

// Writing, reading back and writing again gives the same text and graph.
void RequireRoundTrip(const graph_file& read) {
  const std::string text = WriteGraphFile(read.graph, read.q, read.polynomial);
  const graph_file again = ReadGraphFile(text, "written");
  Require(again.ok && again.q == read.q && again.polynomial == read.polynomial);
  const bipartite_graph& a = read.graph;
  const bipartite_graph& b = again.graph;
  Require(b.N == a.N && b.M == a.M && b.E == a.E && b.max_edges == a.max_edges);
  Require(b.edge_variable == a.edge_variable && b.edge_check == a.edge_check &&
          b.edge_label == a.edge_label && b.variable_start == a.variable_start &&
          b.variable_edges == a.variable_edges);
  Require(WriteGraphFile(b, again.q, again.polynomial) == text);
}

// Coset symbols as a run draws them, then the channel and a few iterations.
// A code file giving q evenly spaced levels, the mapping of the graph's field.
std::string MappingText(int q) {
  std::ostringstream text;
  text << "m " << q;
  for (int a = 0; a < q; ++a) {
    text << ' ' << 2 * a - (q - 1);
  }
  text << '\n';
  return text.str();
}

// One run of the graph as nbldpc -a makes it: coset symbols, the channel and
// a few iterations.
void Decode(graph_file& read) {
  std::istringstream code_text(MappingText(read.q));
  LDPC_Code code(code_text, code_file_use::mapping_only);
  AWGN_Channel channel(GaussianSigma(2.0));
  channel.ProcessMapping(code.ensemble.symbol_mapping);
  bp_decoder decoder;
  run_seeding clock;
  decoding_run run(code, channel, decoder, clock);
  run.UseGivenGraph(std::move(read.graph));
  class silent_observer : public decode_observer {
   public:
    void InitialRate(double) override {}
    void Iteration(int, double) override {}
  } observer;
  run.Run(run_plan{1, 0, ITERATIONS}, observer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PrepareHarness();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every input starts from the same process state.
  GFq::q = -1;
  SeedGenerator(1);
  graph_file read = ReadGraphFile(text, "fuzz");
  Require(read.ok == read.error.empty());
  if (!read.ok) {
    const std::string_view prefix = "Graph file fuzz: ";
    Require(read.error.substr(0, prefix.size()) == prefix && read.error.back() == '\n' &&
            read.error.find('\n') == read.error.size() - 1);
    return 0;
  }
  RequireSoundGraph(read);
  RequireRoundTrip(read);
  if (read.graph.E <= MAX_DECODED_EDGES) {
    RunUntilFault([&] { Decode(read); });
  }
  return 0;
}
