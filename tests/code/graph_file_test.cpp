// Tests of graph files: hand-written files in both layouts and both label
// conventions, the exact refusals, reading from a path, and the round trip of
// drawn graphs through the writer and the reader.
#include "code/graph_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "code/graph.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"

namespace {

using pairs = std::vector<std::pair<int, int>>;  // (far end, label) in edge order

// Each node's edges as (far end, label), variable nodes first, then check
// nodes: the graph as the file sees it, free of edge numbers.
std::vector<pairs> NodeRows(const bipartite_graph& g) {
  std::vector<pairs> rows;
  for (int v = 0; v < g.N; ++v) {
    pairs& row = rows.emplace_back();
    for (int p = g.variable_start[v]; p < g.variable_start[v + 1]; ++p) {
      const int j = g.variable_edges[p];
      EXPECT_EQ(g.edge_variable[j], v);
      row.emplace_back(g.edge_check[j], g.edge_label[j]);
    }
  }
  for (int c = 0; c < g.M; ++c) {
    pairs& row = rows.emplace_back();
    for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
      const int j = g.check_edges[p];
      EXPECT_EQ(g.edge_check[j], c);
      row.emplace_back(g.edge_variable[j], g.edge_label[j]);
    }
  }
  return rows;
}

graph_file ReadOk(const std::string& text) {
  graph_file read = ReadGraphFile(text, "g.txt");
  EXPECT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.error, "");
  return read;
}

// Four variable nodes, three check nodes over GF(4): variable 1 meets check 1
// twice with label 1 (a double edge), variable 3 and check 3 have no edge.
// Edges: 0 = (v1, c1, 1), 1 = (v2, c1, 3), 2 = (v1, c1, 1), 3 = (v2, c2, 2),
// 4 = (v4, c2, 1).
const char CHECK_ROWS_ONLY[] =
    "4 3 4\n"
    "2 2 0 1\n"
    "3 2 0\n"
    "1 1 2 3 1 1\n"
    "2 2 4 1\n"
    "\n";

void ExpectSmallGraph(const graph_file& read) {
  EXPECT_EQ(read.q, 4);
  const bipartite_graph& g = read.graph;
  EXPECT_EQ(g.N, 4);
  EXPECT_EQ(g.M, 3);
  EXPECT_EQ(g.E, 5);
  EXPECT_EQ(g.edge_variable, (std::vector<int>{0, 1, 0, 1, 3}));
  EXPECT_EQ(g.edge_check, (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(g.edge_label, (std::vector<int>{1, 3, 1, 2, 1}));
  EXPECT_EQ(g.check_start, (std::vector<int>{0, 3, 5, 5}));
  EXPECT_EQ(g.check_edges, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(g.variable_start, (std::vector<int>{0, 2, 4, 4, 5}));
  EXPECT_EQ(g.coset_symbol, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(g.max_edges, (std::vector<int>{2, 2, 0, 1, 3, 2, 0}));
}

TEST(graph_file_test, check_rows_only_number_the_edges_and_order_variables_by_edge) {
  const graph_file read = ReadOk(CHECK_ROWS_ONLY);
  ExpectSmallGraph(read);
  EXPECT_EQ(read.graph.variable_edges, (std::vector<int>{0, 2, 1, 3, 4}));
}

// The same graph with variable rows and power labels (in GF(4) 1 = 2^0,
// 2 = 2^1, 3 = 2^2), CR LF line ends and tabs; variable 2 lists its edge to
// check 2 first, so its edges are 3, then 1.
TEST(graph_file_test, variable_rows_with_power_labels_give_each_variable_its_row_order) {
  const graph_file read = ReadOk(
      "4 3 4 power\r\n"
      "2\t2 0 1\r\n"
      "3 2 0\r\n"
      "1 0 1 0\r\n"
      "2 1  1 2\r\n"
      "\r\n"
      "2 0\r\n"
      "1 0 2 2 1 0\r\n"
      "2 1 4 0\r\n"
      "\r\n");
  ExpectSmallGraph(read);
  EXPECT_EQ(read.graph.variable_edges, (std::vector<int>{0, 2, 3, 1, 4}));
}

// A double edge with two labels: the variable row decides which comes first.
// Repeated equal pairs take their edges in edge order.
TEST(graph_file_test, double_edges_follow_the_variable_row) {
  const graph_file read = ReadOk(
      "1 1 8\n"
      "4\n"
      "4\n"
      "1 5 1 7 1 5 1 7\n"
      "1 7 1 7 1 5 1 5\n");
  EXPECT_EQ(read.graph.edge_label, (std::vector<int>{7, 7, 5, 5}));
  EXPECT_EQ(read.graph.variable_edges, (std::vector<int>{2, 0, 3, 1}));
}

TEST(graph_file_test, signed_integers_and_no_final_line_end_are_accepted) {
  const graph_file read = ReadOk("+2 1 2 +1 1 2 1 1 +2 1");
  EXPECT_EQ(read.graph.edge_variable, (std::vector<int>{0, 1}));
  EXPECT_EQ(read.graph.edge_label, (std::vector<int>{1, 1}));
}

// Power labels use the field tables' primitive element: every exponent gives
// the value of GFq::alpha, and reading leaves the field state as it was.
TEST(graph_file_test, power_labels_are_the_powers_of_the_field_tables) {
  for (int q : {2, 4, 8, 16, 32, 64}) {
    SCOPED_TRACE(q);
    std::string check_row;
    for (int e = 0; e <= q - 2; ++e) {
      check_row += " 1 " + std::to_string(e);
    }
    const std::string degree = std::to_string(q - 1);
    GFq::Initialize(q == 2 ? 4 : 2);
    const int q_before = GFq::q;
    const graph_file read =
        ReadOk("1 1 " + std::to_string(q) + " power " + degree + " " + degree + check_row);
    EXPECT_EQ(GFq::q, q_before);
    GFq::Initialize(q);
    for (int e = 0; e <= q - 2; ++e) {
      EXPECT_EQ(read.graph.edge_label[e], GFq::alpha[e].val) << e;
    }
  }
}

TEST(graph_file_test, writer_gives_element_labels_in_each_nodes_edge_order) {
  const graph_file read = ReadOk(CHECK_ROWS_ONLY);
  EXPECT_EQ(WriteGraphFile(read.graph, read.q),
            "4 3 4\n"
            "2 2 0 1\n"
            "3 2 0\n"
            "1 1 1 1\n"
            "1 3 2 2\n"
            "\n"
            "2 1\n"
            "1 1 2 3 1 1\n"
            "2 2 4 1\n"
            "\n");
}

// A code without checks (rate 1), or with checks that no edge reaches, is a
// graph file like any other.
TEST(graph_file_test, graphs_without_checks_or_edges_are_read) {
  const struct {
    const char* text;
    int M;
    std::vector<int> check_start;
  } cases[] = {
      {"3 0 4\n0 0 0\n\n\n\n\n", 0, {0}},
      {"3 0 4 0 0 0", 0, {0}},
      {"3 2 4 power\n0 0 0\n0 0\n", 2, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const graph_file read = ReadOk(c.text);
    EXPECT_EQ(read.graph.N, 3);
    EXPECT_EQ(read.graph.M, c.M);
    EXPECT_EQ(read.graph.E, 0);
    EXPECT_EQ(read.graph.variable_start, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(read.graph.check_start, c.check_start);
    EXPECT_TRUE(read.graph.variable_edges.empty());
    EXPECT_EQ(WriteGraphFile(read.graph, read.q),
              "3 " + std::to_string(c.M) + " 4\n0 0 0\n" + (c.M == 0 ? "" : "0 0") + "\n\n\n\n" +
                  std::string(static_cast<std::size_t>(c.M), '\n'));
  }
}

struct refusal_case {
  const char* text;
  const char* what;
};

// One valid file is "2 1 2 / 1 1 / 2 / 1 1 2 1"; each case breaks one thing.
const refusal_case REFUSALS[] = {
    {"", "the file ends before N"},
    {"2 1", "the file ends before q"},
    {"2 1 2\n1 1\n", "the file ends before the degree of check node 1"},
    {"x 1 2", "line 1: \"x\" (N) is not an integer"},
    {"2 1 3.0", "line 1: \"3.0\" (q) is not an integer"},
    {"2 1 2\n1 1\n2\n1 1 2 -\n",
     "line 4: \"-\" (the label of check row 1, pair 2) is not an integer"},
    {"2 1 2 1 power", "line 1: \"power\" (the degree of variable node 2) is not an integer"},
    {"2 1 2 powers", "line 1: \"powers\" (the degree of variable node 1) is not an integer"},
    {"2 1 2\n1\x01 1", "line 2: \"1\\x01\" (the degree of variable node 1) is not an integer"},
    {"0 1 2", "line 1: N is 0, out of range (1 to 2147483647)"},
    {"2 -1 2", "line 1: M is -1, out of range (0 to 2147483647)"},
    {"2 99999999999 2", "line 1: M is 99999999999, out of range (0 to 2147483647)"},
    {"2 1 5",
     "line 1: q is 5, which does not decode (2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 or "
     "4096)"},
    {"2 1 8192",
     "line 1: q is 8192, which does not decode (2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 or "
     "4096)"},
    {"2 1 2\n1 -1\n",
     "line 2: the degree of variable node 2 is -1, out of range (0 to 2147483647)"},
    {"2 1 256 polynomial 283",
     "line 1: the field polynomial 283 is not a primitive polynomial of degree 8 (q = 256)"},
    {"2 1 256 power polynomial 529",
     "line 1: the field polynomial 529 is not a primitive polynomial of degree 8 (q = 256)"},
    {"2 1 4096 polynomial -4621",
     "line 1: the field polynomial -4621 is not a primitive polynomial of degree 12 (q = 4096)"},
    {"2 1 16 polynomial", "the file ends before the field polynomial"},
    {"2 1 16 polynomial x", "line 1: \"x\" (the field polynomial) is not an integer"},
    {"2 1 16 polynomial 19 power",
     "line 1: \"power\" (the degree of variable node 1) is not an integer"},
    {"2 1 2\n111111111111111111111111 1\n",
     "line 2: the degree of variable node 1 is 11111111111111111111..., out of range (0 to "
     "2147483647)"},
    {"2 1 2\n1 1\n3\n", "the variable degrees add up to 2, the check degrees to 3"},
    {"2 0 2\n0 0\n\n1 1\n", "line 4: tokens left over after the check rows, from \"1\""},
    {"2 2 2\n2147483647 1\n2147483647 1\n",
     "the degrees give E = 2147483648 edges, out of range (0 to 2147483647)"},
    {"2 1 2\n1 1\n2\n1 1 2\n", "the file ends before the label of check row 1, pair 2"},
    {"2 1 2\n1 1\n2\n1 1 1 1 2 1\n",
     "the rows hold 6 tokens, but the check rows alone take 4 and the variable rows with the "
     "check rows 8"},
    {"2 1 2\n1 1\n2\n1 1\n1 1\n1 1 2 1\n7 8\n",
     "line 7: tokens left over after the check rows, from \"7\""},
    {"2 1 2\n1 1\n2\n1 1 3 1\n",
     "line 4: the variable index of check row 1, pair 2 is 3, out of range (1 to 2)"},
    {"2 1 4\n1 1\n2\n1 1 2 4\n",
     "line 4: the label of check row 1, pair 2 is 4, out of range (1 to 3)"},
    {"2 1 4\n1 1\n2\n1 0 2 1\n",
     "line 4: the label of check row 1, pair 1 is 0, out of range (1 to 3)"},
    {"2 1 4 power\n1 1\n2\n1 0 2 3\n",
     "line 4: the label of check row 1, pair 2 is 3, out of range (0 to 2)"},
    {"2 1 2\n1 1\n2\n2 1\n1 1\n1 1 2 1\n",
     "line 4: the check index of variable row 1, pair 1 is 2, out of range (1 to 1)"},
    {"2 1 2\n1 1\n2\n1 1\n1 0\n1 1 2 1\n",
     "line 5: the label of variable row 2, pair 1 is 0, out of range (1 to 1)"},
    {"2 1 2\n1 1\n2\n1 1 1 1\n",
     "the degree of variable node 1 is 1, but the check rows give it 2 edges"},
    {"2 1 4\n1 1\n2\n1 2\n1 1\n1 1 2 1\n",
     "variable row 1 disagrees with the check rows: edges to check 1 with label 1: 0 in the row, "
     "1 in the check rows"},
    {"2 1 4 power\n1 1\n2\n1 2\n1 0\n1 0 2 0\n",
     "variable row 1 disagrees with the check rows: edges to check 1 with label 0: 0 in the row, "
     "1 in the check rows"},
    {"1 1 4\n2\n2\n1 1 1 1\n1 1 1 3\n",
     "variable row 1 disagrees with the check rows: edges to check 1 with label 1: 2 in the row, "
     "1 in the check rows"},
    {"2 2 2\n1 1\n1 1\n2 1\n1 1\n1 1\n2 1\n",
     "variable row 1 disagrees with the check rows: edges to check 1 with label 1: 0 in the row, "
     "1 in the check rows"},
};

TEST(graph_file_test, refusals_name_the_token_or_row_and_the_fault) {
  for (const refusal_case& c : REFUSALS) {
    SCOPED_TRACE(c.text);
    const graph_file read = ReadGraphFile(c.text, "g.txt");
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, std::string("Graph file g.txt: ") + c.what + "\n");
    EXPECT_EQ(read.graph.E, 0);
    EXPECT_TRUE(read.graph.edge_variable.empty());
  }
}

// `polynomial P` names the field of the labels: power labels are the powers
// of 2 in that field, reading leaves the current field alone, and writing
// gives the token back, so that the text round-trips byte for byte.
TEST(graph_file_test, a_named_polynomial_gives_the_labels_of_its_field) {
  GFq::Initialize(16);
  const graph_file read = ReadOk("1 1 256 power polynomial 391\n2\n2\n1 8 1 254\n");
  EXPECT_EQ(GFq::q, 16);
  EXPECT_EQ(read.q, 256);
  EXPECT_EQ(read.polynomial, 391);
  // 2^8 = x^8 = x^7 + x^2 + x + 1 modulo 391; 2^254 is the inverse of 2.
  const galois_field& field = galois_field::Get(256, 391);
  EXPECT_EQ(read.graph.edge_label, (std::vector<int>{391 ^ 256, field.inverse()[2].val}));
  const std::string written = WriteGraphFile(read.graph, read.q, read.polynomial);
  EXPECT_EQ(written, "1 1 256 polynomial 391\n2\n2\n1 135 1 " +
                         std::to_string(field.inverse()[2].val) + "\n1 135 1 " +
                         std::to_string(field.inverse()[2].val) + "\n");
  const graph_file again = ReadOk(written);
  EXPECT_EQ(again.polynomial, 391);
  EXPECT_EQ(WriteGraphFile(again.graph, again.q, again.polynomial), written);
  // Without the word the file has the default field and no token.
  const graph_file plain = ReadOk("1 1 256 power\n2\n2\n1 8 1 254\n");
  EXPECT_EQ(plain.polynomial, 0);
  EXPECT_EQ(plain.graph.edge_label[0], 285 ^ 256);
  EXPECT_EQ(WriteGraphFile(plain.graph, plain.q).substr(0, 10), "1 1 256\n2\n");
}

// Power labels at every larger field over its default polynomial.
TEST(graph_file_test, power_labels_of_the_larger_fields) {
  for (const int q : {128, 256, 512, 1024, 2048, 4096}) {
    SCOPED_TRACE(q);
    const std::string top = std::to_string(q - 2);
    const graph_file read = ReadOk("1 1 " + std::to_string(q) + " power\n2\n2\n1 1 1 " + top);
    const galois_field& field = galois_field::Get(q);
    EXPECT_EQ(read.graph.edge_label, (std::vector<int>{2, field.alpha()[q - 2].val}));
  }
}

// A file that promises many edges but holds few is refused without room for
// the promised edges being taken.
TEST(graph_file_test, huge_degrees_in_a_short_file_end_early) {
  const graph_file read = ReadGraphFile("1 1 2 2000000000 2000000000 1 1", "g.txt");
  EXPECT_EQ(read.error,
            "Graph file g.txt: the file ends before the variable index of check "
            "row 1, pair 2\n");
}

class graph_file_path_test : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/graph_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::remove((dir + "/fifo").c_str());
    std::remove((dir + "/g.txt").c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

TEST_F(graph_file_path_test, reads_a_file_and_names_it_in_refusals) {
  const std::string path = dir + "/g.txt";
  std::ofstream(path) << CHECK_ROWS_ONLY;
  const graph_file read = LoadGraphFile(path);
  ASSERT_TRUE(read.ok) << read.error;
  ExpectSmallGraph(read);
  std::ofstream(path) << "2 1 7\n";
  EXPECT_EQ(LoadGraphFile(path).error, "Graph file " + path +
                                           ": line 1: q is 7, which does not decode (2, 4, 8, 16, "
                                           "32, 64, 128, 256, 512, 1024, 2048 or 4096)\n");
}

TEST_F(graph_file_path_test, files_that_cannot_be_read_give_the_system_reason) {
  EXPECT_EQ(LoadGraphFile(dir + "/none").error,
            "Cannot open the graph file " + dir + "/none: No such file or directory\n");
  EXPECT_EQ(LoadGraphFile(dir).error, "Cannot open the graph file " + dir + ": Is a directory\n");
}

// Neither an endless device nor a pipe without a writer holds the reader up.
TEST_F(graph_file_path_test, endless_and_empty_streams_are_refused) {
  EXPECT_EQ(LoadGraphFile("/dev/zero").error,
            "Graph file /dev/zero: the file is larger than 256 MiB\n");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LoadGraphFile(fifo).error,
            "Cannot open the graph file " + fifo + ": a named pipe with no writer\n");
}

// The shipped example: a (2,4) graph over GF(64), written as the writer
// writes, so reading and writing it gives its own bytes.
TEST(graph_file_test, shipped_example_graph_reads_and_writes_back_unchanged) {
  const std::string path = std::string(NBLDPC_EXAMPLES_DIR) + "/regular_2_4_gf64_96.graph";
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const graph_file read = LoadGraphFile(path);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.q, 64);
  EXPECT_EQ(read.graph.N, 96);
  EXPECT_EQ(read.graph.M, 48);
  EXPECT_EQ(read.graph.E, 192);
  for (int v = 0; v < read.graph.N; ++v) {
    EXPECT_EQ(read.graph.VariableDegree(v), 2);
  }
  EXPECT_EQ(WriteGraphFile(read.graph, read.q), text);
}

struct drawn_case {
  int q;
  std::vector<int> lambda_degree;
  std::vector<double> lambda_weight;
  std::vector<int> rho_degree;
  std::vector<double> rho_weight;
  int N;
};

// Regular graphs, an irregular one whose surplus sockets leave a variable node
// short of its degree, a dense one that cannot avoid double edges, an
// ensemble without checks, and a block too short for one check.
const drawn_case DRAWN[] = {
    {2, {3, -1}, {1.0, -1.0}, {6, -1}, {1.0, -1.0}, 300},
    {16, {2, 3, -1}, {0.3, 0.7, -1.0}, {5, 6, -1}, {0.5, 0.5, -1.0}, 100},
    {64, {2, -1}, {1.0, -1.0}, {4, -1}, {1.0, -1.0}, 96},
    {2, {6, -1}, {1.0, -1.0}, {6, -1}, {1.0, -1.0}, 3},
    {4, {3, -1}, {1.0, -1.0}, {-1}, {-1.0}, 10},
    {4, {3, -1}, {1.0, -1.0}, {6, -1}, {1.0, -1.0}, 1},
};

TEST(graph_file_test, drawn_graphs_survive_the_round_trip) {
  for (const drawn_case& c : DRAWN) {
    SCOPED_TRACE(c.q);
    GFq::Initialize(c.q);
    FixCalendarTime(1700000000);
    SeedGenerator(5);
    bipartite_graph drawn;
    run_seeding clock;
    drawn.Generate(c.N, c.lambda_degree.data(), c.lambda_weight.data(), c.rho_degree.data(),
                   c.rho_weight.data(), clock);
    const std::string text = WriteGraphFile(drawn, c.q);
    const graph_file read = ReadOk(text);
    EXPECT_EQ(read.q, c.q);
    EXPECT_EQ(read.graph.N, drawn.N);
    EXPECT_EQ(read.graph.M, drawn.M);
    EXPECT_EQ(read.graph.E, drawn.E);
    EXPECT_EQ(NodeRows(read.graph), NodeRows(drawn));
    EXPECT_EQ(WriteGraphFile(read.graph, read.q), text);
  }
}

}  // namespace
