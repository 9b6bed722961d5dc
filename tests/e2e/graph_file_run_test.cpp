// End-to-end tests of specific codes: the graph a run writes with -w, read
// back with -a and written again, and what -a does to the header.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

TEST(graph_file_run_test, a_written_graph_reads_back_and_writes_the_same_bytes) {
  for (const char* code : {"regular_3_6_gf2.txt", "regular_3_6_gf16.txt", "regular_2_4_gf64.txt",
                           "regular_2_4_gf256.txt"}) {
    SCOPED_TRACE(code);
    const run_directory dir;
    dir.Write("code.txt", ExampleText(code));
    const process_result drawn =
        dir.Run({"code.txt", "30", "-b120", "-i3", "-r2", "-s7", "-d", "-wfirst.graph"});
    ASSERT_EQ(drawn.exit_status, 0) << drawn.out;
    ASSERT_TRUE(dir.Has("first.graph"));
    const process_result given = dir.Run(
        {"code.txt", "30", "-afirst.graph", "-wsecond.graph", "-i3", "-r2", "-s7", "-d", "-t3"});
    ASSERT_EQ(given.exit_status, 0) << given.out;
    EXPECT_EQ(dir.Read("second.graph"), dir.Read("first.graph"));
  }
}

// An ensemble without checks, and a block too short for one check, draw
// graphs with M = 0 (and E = 0): they read back, run and write back as well.
TEST(graph_file_run_test, graphs_without_checks_read_back_and_run) {
  const struct {
    std::string code;
    const char* block_length;
    std::string first_line;
    const char* header;
  } cases[] = {
      {UNCODED_GF4_CODE, "-b10", "10 0 4\n",
       "Symbol Rate = 1 Bit Rate = 2 Iterations = 3\n"
       "Sum Lambda = 0 Sum Rhos = 0 Block length = 10 Channel = G\n"
       "Seed = 7\n"
       "Graph file = first.graph, 10 variable nodes, 0 check nodes, 0 edges\n"},
      {REGULAR_3_6_GF4_CODE, "-b1", "1 0 4\n",
       "Symbol Rate = 1 Bit Rate = 2 Iterations = 3\n"
       "Sum Lambda = 0 Sum Rhos = 0 Block length = 1 Channel = G\n"
       "Seed = 7\n"
       "Graph file = first.graph, 1 variable nodes, 0 check nodes, 0 edges\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block_length);
    const run_directory dir;
    dir.Write("code.txt", c.code);
    const process_result drawn =
        dir.Run({"code.txt", "3", c.block_length, "-i3", "-r1", "-s7", "-wfirst.graph"});
    ASSERT_EQ(drawn.exit_status, 0) << drawn.out;
    EXPECT_EQ(dir.Read("first.graph").substr(0, c.first_line.size()), c.first_line);
    const process_result given =
        dir.Run({"code.txt", "3", "-afirst.graph", "-wsecond.graph", "-i3", "-r2", "-s7", "-e"});
    ASSERT_EQ(given.exit_status, 0) << given.out;
    EXPECT_EQ(given.err, "");
    EXPECT_NE(given.out.find(c.header), std::string::npos) << given.out;
    EXPECT_NE(given.out.find("unsatisfied checks = 0 of 0\n"), std::string::npos) << given.out;
    EXPECT_EQ(given.out.find("nan"), std::string::npos) << given.out;
    EXPECT_EQ(dir.Read("second.graph"), dir.Read("first.graph"));
  }
}

// A hand-written (2,4) graph over GF(256) of 48 symbols in check rows with
// power labels: check c joins the symbols 2c .. 2c + 3 (modulo 48), so every
// symbol has two checks. `header_words` follow q.
std::string HandWrittenGf256Graph(const std::string& header_words) {
  std::string text = "48 24 256" + header_words + "\n";
  for (int v = 0; v < 48; ++v) {
    text += v == 0 ? "2" : " 2";
  }
  text += "\n";
  for (int c = 0; c < 24; ++c) {
    text += c == 0 ? "4" : " 4";
  }
  text += "\n";
  for (int c = 0; c < 24; ++c) {
    for (int k = 0; k < 4; ++k) {
      if (k > 0) {
        text += ' ';
      }
      text += std::to_string((2 * c + k) % 48 + 1);
      text += ' ';
      text += std::to_string((7 * c + 31 * k) % 255);
    }
    text += "\n";
  }
  return text;
}

// Hand-written GF(256) graphs, with power labels over the default field and
// over a field named by its polynomial, decode and converge on the binary
// image; the named field shows in the header, and -w writes it back so that
// a second -a and -w give the same bytes.
TEST(graph_file_run_test, hand_written_gf256_graphs_decode_in_their_field) {
  const struct {
    const char* words;
    const char* polynomial_line;
  } cases[] = {{" power", nullptr}, {" power polynomial 391", "Field polynomial = 391\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const run_directory dir;
    dir.Write("code.txt", ExampleText("regular_2_4_gf256.txt"));
    dir.Write("hand.graph", HandWrittenGf256Graph(c.words));
    const process_result first = dir.Run(
        {"code.txt", "10", "-cI", "-ahand.graph", "-wfirst.graph", "-i20", "-r2", "-s3", "-e"});
    ASSERT_EQ(first.exit_status, 0) << first.out;
    EXPECT_NE(first.out.find("Rightbound SER = 0.0000000000"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("symbol errors = 0 of 48"), std::string::npos) << first.out;
    const std::string graph_line =
        "\nGraph file = hand.graph, 48 variable nodes, 24 check nodes, 96 edges\n";
    const std::size_t at = first.out.find(graph_line);
    ASSERT_NE(at, std::string::npos) << first.out;
    const std::string after = first.out.substr(at + graph_line.size());
    if (c.polynomial_line != nullptr) {
      EXPECT_EQ(after.substr(0, std::string(c.polynomial_line).size()), c.polynomial_line);
      EXPECT_EQ(dir.Read("first.graph").substr(0, 26), "48 24 256 polynomial 391\n2");
    } else {
      EXPECT_EQ(first.out.find("Field polynomial"), std::string::npos) << first.out;
      EXPECT_EQ(dir.Read("first.graph").substr(0, 11), "48 24 256\n2");
    }
    const process_result second = dir.Run(
        {"code.txt", "10", "-cI", "-afirst.graph", "-wsecond.graph", "-i20", "-r2", "-s3", "-e"});
    ASSERT_EQ(second.exit_status, 0) << second.out;
    EXPECT_EQ(dir.Read("second.graph"), dir.Read("first.graph"));
    EXPECT_NE(second.out.find("symbol errors = 0 of 48"), std::string::npos) << second.out;
  }
}

// A polynomial that is not primitive is refused, naming it, before the header.
TEST(graph_file_run_test, a_polynomial_that_is_not_primitive_is_refused) {
  const run_directory dir;
  dir.Write("code.txt", ExampleText("regular_2_4_gf256.txt"));
  dir.Write("bad.graph", HandWrittenGf256Graph(" power polynomial 283"));
  const process_result result = dir.Run({"code.txt", "10", "-cI", "-abad.graph", "-oerr"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "Graph file bad.graph: line 1: the field polynomial 283 is not a primitive polynomial "
            "of degree 8 (q = 256)\n");
}

TEST(graph_file_run_test, the_header_shows_the_graph_and_ignores_the_block_length) {
  const run_directory dir;
  dir.Write("code.txt", ExampleText("regular_2_4_gf64.txt"));
  dir.Write("code.graph", ExampleText("regular_2_4_gf64_96.graph"));
  // The -b5000 contradicts the 96 variable nodes of the graph on purpose, so the header shows
  // which of the two wins.
  const process_result result = dir.Run({"code.txt", "26", "-acode.graph", "-b5000", "-r0"});
  ASSERT_EQ(result.exit_status, 0) << result.out;
  // The bit rate is the symbol rate times the bits of a symbol: 0.5 * log2(64) = 3.
  EXPECT_NE(result.out.find("Symbol Rate = 0.5 Bit Rate = 3 Iterations = 5000\n"
                            "Sum Lambda = 1 Sum Rhos = 1 Block length = 96 Channel = G\n"),
            std::string::npos)
      << result.out;
  // Both sides of the graph count the same edges: 96 variable nodes of degree 2 and 48 check nodes
  // of degree 4 each give 192.
  EXPECT_NE(result.out.find("\nGraph file = code.graph, 96 variable nodes, 48 check nodes, "
                            "192 edges\nSNR(dB) = 26"),
            std::string::npos)
      << result.out;
}

// The graph takes the place of an existing file only once it is complete,
// with the file's mode, and leaves no temporary file behind; a link to the
// file stays a link.
TEST(graph_file_run_test, a_written_graph_replaces_an_existing_file_whole) {
  const run_directory dir;
  dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
  dir.Write("keep.g", "precious\n");
  ASSERT_EQ(chmod(dir.Path("keep.g").c_str(), 0640), 0);
  ASSERT_EQ(symlink("keep.g", dir.Path("link.g").c_str()), 0);
  const process_result result = dir.Run({"code.txt", "3", "-b60", "-i2", "-r1", "-wlink.g"});
  ASSERT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(dir.Read("keep.g").substr(0, 8), "60 30 4\n");
  struct stat status {};
  ASSERT_EQ(stat(dir.Path("keep.g").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  ASSERT_EQ(lstat(dir.Path("link.g").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"code.txt", "keep.g", "link.g", "results.txt"}));
}

// /dev/stdout leads to the pipe of standard output, which takes the graph as
// it is; nothing is made in /dev or /proc.
TEST(graph_file_run_test, a_graph_to_standard_output_goes_into_its_pipe) {
  const run_directory dir;
  dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
  const std::vector<std::string> run = {"code.txt", "3", "-b60", "-i2", "-r1", "-s7", "-d"};
  const process_result to_file = dir.Run(Concat(run, {"-wfirst.graph"}), build::fixed_clock);
  ASSERT_EQ(to_file.exit_status, 0) << to_file.out;
  const process_result to_pipe =
      dir.Run(Concat(run, {"-w/dev/stdout", "-oerr"}), build::fixed_clock);
  EXPECT_EQ(to_pipe.exit_status, 0) << to_pipe.err;
  EXPECT_EQ(to_pipe.out, dir.Read("first.graph"));
  EXPECT_EQ(to_pipe.err, to_file.out);
}

TEST(graph_file_run_test, no_run_writes_no_graph) {
  const run_directory dir;
  dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
  const process_result result = dir.Run({"code.txt", "3", "-r0", "-wnever.graph"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(dir.Has("never.graph"));
}

}  // namespace
