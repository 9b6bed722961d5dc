// End-to-end tests of nbldpc-construct: the census of a shipped graph file,
// constructions written whole and decoded by nbldpc, the same bytes for the
// same seed, the girths the constructions promise, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/process_runner.h"

namespace {

// The build supplies this directory. Shipped files are named through it because the programs run
// in a temporary directory, where a plain name means a file the test has written itself.
const std::string EXAMPLES = NBLDPC_EXAMPLES_DIR;
// Three rows of six ones under the keyword counts: a base for variable degree 3 and check degree
// 6. A lifting factor of 31 turns it into 6 * 31 = 186 variable nodes and 3 * 31 = 93 check nodes.
const std::string ALL_ONES_3_6 = "counts\n1 1 1 1 1 1\n1 1 1 1 1 1\n1 1 1 1 1 1\n";

// The program runs inside the test's own directory, so relative names in the arguments resolve
// there and tests do not touch each other's files.
process_result Construct(const temp_directory& dir, const std::vector<std::string>& arguments) {
  return RunProcess(NBLDPC_CONSTRUCT_BINARY, arguments, dir.path());
}

// The number after "Girth = " in a report, or -1.
int GirthIn(const std::string& out) {
  // The line end in the pattern ties the match to the start of a line, and the 9 skipped
  // characters are that line end plus the eight of "Girth = ". The conversion stops at the first
  // character after the digits.
  const std::size_t at = out.find("\nGirth = ");
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + 9));
}

TEST(construct_program_test, the_census_of_the_shipped_gf64_graph) {
  const temp_directory dir;
  const process_result r = Construct(dir, {"cycles", EXAMPLES + "/regular_2_4_gf64_96.graph"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // The figures support each other. A cycle of length 4 passes through two variable nodes, so the
  // mean is 3 * 2 / 96 = 0.0625; likewise 4 * 3 / 96 = 0.125 and 7 * 4 / 96 = 0.291667. The local
  // girth counts add up to 96, and the edges to 96 * 2 = 48 * 4 = 192.
  const std::string body =
      ", 96 variable nodes, 48 check nodes, 192 edges, GF(64)\n"
      "Girth = 4\n"
      "Cycles of length 4 = 3 (through a variable node: least 0, mean 0.0625, most 1)\n"
      "Cycles of length 6 = 4 (through a variable node: least 0, mean 0.125, most 1)\n"
      "Cycles of length 8 = 7 (through a variable node: least 0, mean 0.291667, most 2)\n"
      "Local girth 4: 6 variable nodes\n"
      "Local girth 6: 12 variable nodes\n"
      "Local girth 8: 21 variable nodes\n"
      "Local girth 10: 48 variable nodes\n"
      "Local girth 12: 9 variable nodes\n"
      "Variable degree 2: 96 nodes\n"
      "Check degree 4: 48 nodes\n"
      "Double edges = 0\n"
      "Rank = 48\n"
      "True rate = 0.5\n";
  EXPECT_EQ(r.out, "Graph file = " + EXAMPLES + "/regular_2_4_gf64_96.graph" + body);
}

TEST(construct_program_test, a_double_edge_and_a_rank_deficit_are_reported) {
  const temp_directory dir;
  // Variable 1 meets check 1 twice, with labels 1 and 2 (sum 3); both rows
  // of GF(4) read 3 1 0, so the rank is 1 and the true rate 2/3.
  WriteFileText(dir.path() + "/d.graph", "3 2 4\n3 2 0\n3 2\n1 1 1 2 2 1\n1 3 2 1\n");
  const process_result r = Construct(dir, {"cycles", "d.graph"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  // Two edges between the same pair of nodes form a cycle of length 2, so a double edge sets the
  // girth of the whole graph.
  EXPECT_NE(r.out.find("\nGirth = 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nDouble edges = 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nRank = 1\nTrue rate = 0.666667\n"), std::string::npos) << r.out;
}

// rank prints the census's first line and its last two, whatever the graph's
// cycles: the shipped graph, a rank deficit from a double edge, and a binary
// (2,4) graph, whose rows add up to zero.
TEST(construct_program_test, rank_prints_the_census_rank_and_true_rate) {
  struct rank_case {
    std::string name;
    std::string text;  // empty: the shipped GF(64) graph
    // The expected output after the file name, so it begins with the comma of the first line; the
    // part from "\nRank" on is also looked up in the census.
    std::string lines;
  };
  // The true rate is 1 - rank / variable nodes: 1 - 1/3 for d.graph and 1 - 1/4 for b.graph, whose
  // two rows are equal over GF(2). Without check nodes, as in e.graph, the rank is 0 and the rate
  // 1.
  const std::vector<rank_case> cases = {
      {EXAMPLES + "/regular_2_4_gf64_96.graph", "",
       ", 96 variable nodes, 48 check nodes, 192 edges, GF(64)\nRank = 48\nTrue rate = 0.5\n"},
      {"d.graph", "3 2 4\n3 2 0\n3 2\n1 1 1 2 2 1\n1 3 2 1\n",
       ", 3 variable nodes, 2 check nodes, 5 edges, GF(4)\nRank = 1\nTrue rate = 0.666667\n"},
      {"b.graph", "4 2 2\n2 2 2 2\n4 4\n1 1 2 1 3 1 4 1\n1 1 2 1 3 1 4 1\n",
       ", 4 variable nodes, 2 check nodes, 8 edges, GF(2)\nRank = 1\nTrue rate = 0.75\n"},
      {"e.graph", "3 0 16\n0 0 0\n\n",
       ", 3 variable nodes, 0 check nodes, 0 edges, GF(16)\nRank = 0\nTrue rate = 1\n"},
  };
  const temp_directory dir;
  for (const rank_case& c : cases) {
    if (!c.text.empty()) {
      WriteFileText(dir.path() + "/" + c.name, c.text);
    }
    const process_result r = Construct(dir, {"rank", c.name});
    EXPECT_EQ(r.exit_status, 0) << c.name << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, "Graph file = " + c.name + c.lines);
    // The census repeats the work on the same file, so the two commands are held to the same first
    // line and the same rank and rate lines, even where rank alone would look plausible.
    const process_result census = Construct(dir, {"cycles", c.name});
    EXPECT_EQ(census.out.substr(0, census.out.find('\n') + 1),
              r.out.substr(0, r.out.find('\n') + 1))
        << c.name;
    EXPECT_NE(census.out.find(c.lines.substr(c.lines.find("\nRank"))), std::string::npos)
        << c.name << "\n"
        << census.out;
  }
}

// The same arguments give the same bytes; another seed another graph; the
// file is one that nbldpc decodes and whose census agrees with the report.
TEST(construct_program_test, peg_files_repeat_and_decode) {
  const temp_directory dir;
  const std::string code = EXAMPLES + "/regular_3_6_gf16.txt";
  // The list ends in --out so that each copy is completed by appending its file name. Element 6 is
  // the seed value, which the third copy changes from 5 to 6; inserting an argument before it
  // would shift that index.
  const std::vector<std::string> peg = {"peg",          code,     "120", "--labels",
                                        "binary-image", "--seed", "5",   "--out"};
  std::vector<std::string> first = peg, second = peg, other = peg;
  first.push_back("a.graph");
  second.push_back("b.graph");
  other.push_back("c.graph");
  other[6] = "6";
  const process_result a = Construct(dir, first);
  ASSERT_EQ(a.exit_status, 0) << a.out;
  EXPECT_EQ(Construct(dir, second).exit_status, 0);
  EXPECT_EQ(Construct(dir, other).exit_status, 0);
  const std::string text = ReadFileText(dir.path() + "/a.graph");
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // header follows from the degrees: 120 * 3 / 6 = 60 check nodes, over GF(16).
  EXPECT_EQ(text.rfind("120 60 16\n", 0), 0u);
  EXPECT_EQ(text, ReadFileText(dir.path() + "/b.graph"));
  EXPECT_NE(text, ReadFileText(dir.path() + "/c.graph"));
  EXPECT_NE(a.out.find("Labels: binary image\nRow labels of degree 6: "), std::string::npos);
  const process_result census = Construct(dir, {"cycles", "a.graph"});
  // One girth is reported while constructing, the other is computed from the file read back, so a
  // graph written differently from the one in memory would show here.
  EXPECT_EQ(GirthIn(census.out), GirthIn(a.out));
  // The option -a carries its value without a space, so "-aa.graph" names a.graph. The decoder's
  // report must show the 120 * 3 = 360 edges of the written graph.
  const process_result run =
      RunProcess(NBLDPC_BINARY, {code, "3", "-aa.graph", "-r1", "-i5", "-s2", "-oerr"}, dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("Graph file = a.graph, 120 variable nodes, 60 check nodes, 360 edges"),
            std::string::npos)
      << run.err;
}

// A (2,4) GF(64) code of 96 symbols: a 4-regular graph on 48 check nodes
// allows Tanner girth 12, and progressive edge growth reaches at least 10.
TEST(construct_program_test, peg_of_the_2_4_gf64_code_at_96_symbols_reaches_girth_10) {
  const temp_directory dir;
  const process_result r =
      Construct(dir, {"peg", EXAMPLES + "/regular_2_4_gf64.txt", "96", "--girth-target", "10",
                      "--labels", "binary-image", "--out", "p.graph"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // A lower bound, since the target of 10 may be exceeded: a girth of 12 would pass as well.
  EXPECT_GE(GirthIn(r.out), 10) << r.out;
  EXPECT_NE(r.out.find("Girth target 10 reached in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Row labels of degree 4: distance 3, 20 words of that weight"),
            std::string::npos)
      << r.out;
}

TEST(construct_program_test, qc_of_the_all_ones_base_reaches_girth_8) {
  const temp_directory dir;
  WriteFileText(dir.path() + "/ones.base", ALL_ONES_3_6);
  // The base file names no field, so the size is given by --q; peg refuses that option because its
  // code file already sets it. The last number of the header checked below is this 4.
  const process_result r =
      Construct(dir, {"qc", "ones.base", "31", "--q", "4", "--out", "q.graph"});
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_GE(GirthIn(r.out), 8) << r.out;
  EXPECT_EQ(ReadFileText(dir.path() + "/q.graph").rfind("186 93 4\n", 0), 0u);
  EXPECT_NE(r.out.find("\nShifts:\n"), std::string::npos);
}

struct bad_case {
  std::vector<std::string> arguments;
  std::string message;  // the whole standard output
};

// Every refusal: one message, exit status 1, and the graph file left as it
// was (here: an old text that must survive).
TEST(construct_program_test, bad_input_gives_one_message_and_leaves_the_file) {
  const bad_case cases[] = {
      {{"peg", "c36.txt", "4", "--out", "x.graph"},
       "nbldpc-construct: the ensemble cannot be realised: check degree 6 is above N = 4\n"},
      {{"peg", "c36.txt", "0", "--out", "x.graph"},
       "nbldpc-construct: N needs a whole number from 1 to 10000000, not \"0\"\n"},
      {{"peg", "norow.txt", "10", "--out", "x.graph"},
       "nbldpc-construct: the ensemble cannot be realised: it has no check degree (no r line)\n"},
      {{"peg", "missing.txt", "10", "--out", "x.graph"}, "Error opening file missing.txt\n"},
      {{"peg", "c36.txt", "10"}, "nbldpc-construct: peg needs --out FILE\n"},
      {{"peg", "c36.txt", "10", "--out", "x.graph", "--labels", "pretty"},
       "nbldpc-construct: --labels needs random or binary-image, not \"pretty\"\n"},
      {{"peg", "c36.txt", "10", "--out", "x.graph", "--girth-target", "3"},
       "nbldpc-construct: --girth-target needs a whole number from 4 to 64, not \"3\"\n"},
      {{"qc", "ragged.base", "5", "--out", "x.graph"},
       "Base matrix ragged.base: line 3: row 2 has 2 entries, row 1 has 3 (the matrix is not "
       "rectangular)\n"},
      {{"qc", "negative.base", "5", "--out", "x.graph"},
       "Base matrix negative.base: line 2: count -2 at row 1, column 2 is negative\n"},
      {{"qc", "shift.base", "31", "--out", "x.graph"},
       "Base matrix shift.base: line 2: shift 31 at row 1, column 2 is neither -1 nor from 0 to "
       "Z - 1 = 30\n"},
      {{"qc", "nokeyword.base", "5", "--out", "x.graph"},
       "Base matrix nokeyword.base: line 1: the first line must be counts or exponents\n"},
      {{"qc", "ones.base", "0", "--out", "x.graph"},
       "nbldpc-construct: Z needs a whole number from 1 to 1000000, not \"0\"\n"},
      {{"qc", "ones.base", "5", "--out", "x.graph", "--q", "3"},
       "nbldpc-construct: --q needs 2, 4, 8, 16, 32 or 64, not \"3\"\n"},
      {{"peg", "c36.txt", "10", "--out", "x.graph", "--q", "4"},
       "nbldpc-construct: peg takes q from the code file (no --q)\n"},
      {{"cycles", "c36.txt", "--out", "x.graph"},
       "nbldpc-construct: cycles writes no file (no --out)\n"},
      {{"qc", "ones.base", "5", "--out", "x.graph", "--ace"},
       "nbldpc-construct: --ace is for peg only\n"},
      {{"rank", "c36.txt", "--out", "x.graph"},
       "nbldpc-construct: rank writes no file (no --out)\n"},
      {{"rank", "c36.txt", "--ace"}, "nbldpc-construct: --ace is for peg only\n"},
      {{"bake", "c36.txt"},
       "nbldpc-construct: unknown command \"bake\" (cycles, rank, peg or qc)\n"},
      {{"cycles"}, "nbldpc-construct: cycles needs one graph file\n"},
      {{"rank"}, "nbldpc-construct: rank needs one graph file\n"},
      {{"rank", "c36.txt", "c36.txt"}, "nbldpc-construct: rank needs one graph file\n"},
      {{"cycles", "c36.txt"}, "Graph file c36.txt: line 1: \"l\" (N) is not an integer\n"},
      {{"rank", "c36.txt"}, "Graph file c36.txt: line 1: \"l\" (N) is not an integer\n"},
      {{"rank", "missing.graph"},
       "Cannot open the graph file missing.graph: No such file or directory\n"},
      {{"peg", "c36.txt", "10", "--out", "x.graph", "--colour"},
       "nbldpc-construct: unknown option \"--colour\"\n"},
  };
  const temp_directory dir;
  // missing.txt and missing.graph are deliberately not written here; the cases that name them
  // depend on their absence.
  WriteFileText(dir.path() + "/c36.txt", "l 3 1\nr 6 1\nm 2 0 1\n");
  WriteFileText(dir.path() + "/norow.txt", "l 3 1\nm 2 0 1\n");
  WriteFileText(dir.path() + "/ragged.base", "counts\n1 1 1\n1 1\n");
  WriteFileText(dir.path() + "/negative.base", "counts\n1 -2 1\n");
  WriteFileText(dir.path() + "/shift.base", "exponents\n0 31 1\n");
  WriteFileText(dir.path() + "/nokeyword.base", "1 1 1\n");
  WriteFileText(dir.path() + "/ones.base", ALL_ONES_3_6);
  for (const bad_case& c : cases) {
    // Written anew for each case, so that a file changed by one case cannot spoil the check of the
    // next.
    WriteFileText(dir.path() + "/x.graph", "old\n");
    const process_result r = Construct(dir, c.arguments);
    EXPECT_EQ(r.exit_status, 1) << c.message;
    // Comparing the whole output also rules out progress lines before the message and a second
    // message after it.
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.err, "") << c.message;
    EXPECT_EQ(ReadFileText(dir.path() + "/x.graph"), "old\n") << c.message;
  }
}

TEST(construct_program_test, an_unwritable_file_is_refused_before_the_work) {
  const temp_directory dir;
  // The arguments are valid except for the missing directory. The refusal is the entire output, so
  // no construction report may come before it; a long search must not end in a file that cannot be
  // written.
  const process_result r = Construct(
      dir, {"peg", EXAMPLES + "/regular_3_6_gf4.txt", "60", "--out", "no/such/dir/x.graph"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Cannot create the graph file no/such/dir/x.graph: No such file or directory\n");
}

TEST(construct_program_test, no_arguments_print_the_usage) {
  const temp_directory dir;
  const process_result r = Construct(dir, {});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out.rfind("usage: nbldpc-construct cycles FILE\n"
                        "       nbldpc-construct rank FILE\n",
                        0),
            0u)
      << r.out;
  // Asking for help prints the same text as giving no arguments, but counts as success: status 0
  // instead of 1.
  const process_result help = Construct(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, r.out);
}

}  // namespace
