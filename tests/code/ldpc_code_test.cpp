// Tests of the code description file reader: the degree tables and mapping
// it fills, its scanning quirks, its limits and faults, and the design rate.
#include "code/ldpc_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/run_seeding.h"
#include "gf/gfq.h"

namespace {

// The text that ExpectExample describes value by value, so the two must change together. It holds
// two l entries, one r entry and four mapping levels, and the weights of each table add up to 1
// (0.3 + 0.7 and 1.0).
const char EXAMPLE[] = "l 2 0.3\nl 3 0.7\nr 6 1.0\nm 4 -3 -1 1 3\n";

// The stream is a local that dies on return, while the tests go on using the object, so the
// constructor has to finish reading before it returns. A text with a fault ends the process here,
// which is why such texts are read only inside EXPECT_EXIT.
std::unique_ptr<LDPC_Code> Read(const std::string& text) {
  std::istringstream in(text);
  return std::make_unique<LDPC_Code>(in);
}

// The entries of a degree table pair before its first degree of -1.
struct table {
  std::vector<int> degrees;
  std::vector<double> weights;
  bool operator==(const table&) const = default;
};

// The walk stops on the degree alone and has no bound, so it relies on the reader having written
// the end marker. A marker at index 0 gives an empty table.
table Entries(const int* degrees, const double* weights) {
  table entries;
  for (int i = 0; degrees[i] != -1; i++) {
    entries.degrees.push_back(degrees[i]);
    entries.weights.push_back(weights[i]);
  }
  return entries;
}

table Lambdas(const LDPC_Code& code) {
  return Entries(code.ensemble.lambda_degree, code.ensemble.lambda_weight);
}
table Rhos(const LDPC_Code& code) {
  return Entries(code.ensemble.rho_degree, code.ensemble.rho_weight);
}
std::vector<double> Levels(const LDPC_Code& code) {
  return {code.ensemble.symbol_mapping.levels,
          code.ensemble.symbol_mapping.levels + code.ensemble.symbol_mapping.q};
}

void ExpectExample(const LDPC_Code& code) {
  EXPECT_EQ(Lambdas(code), (table{{2, 3}, {0.3, 0.7}}));
  EXPECT_EQ(Rhos(code), (table{{6}, {1.0}}));
  EXPECT_EQ(code.ensemble.lambda_count, 2);
  EXPECT_EQ(code.ensemble.rho_count, 1);
  // Entries never looks at the weight beside the end marker, so the -1.0 there needs its own
  // check: index 2 after two l entries, index 1 after one r entry.
  EXPECT_EQ(code.ensemble.lambda_weight[2], -1.0);
  EXPECT_EQ(code.ensemble.rho_weight[1], -1.0);
  EXPECT_EQ(code.ensemble.symbol_mapping.q, 4);
  EXPECT_EQ(Levels(code), (std::vector<double>{-3.0, -1.0, 1.0, 3.0}));
  // The field is static state shared by all codes, so this holds only until another code is read
  // or Initialize is called.
  EXPECT_EQ(GFq::q, 4);
}

TEST(ldpc_code_test, example_file_gives_tables_mapping_field_and_rate) {
  // Starting from a field of 8 elements makes the later check for 4 meaningful: the value can come
  // only from reading the file.
  GFq::Initialize(8);
  const auto code = Read(EXAMPLE);
  ExpectExample(*code);
  // Reading fills the ensemble but builds no graph; that takes GenerateGraph.
  EXPECT_EQ(code->graph.N, 0);
  EXPECT_EQ(code->graph.E, 0);
  // 0.3 / 2 + 0.7 / 3 = 0.15 + 0.2333 = 23/60, and for the single r entry 1.0 / 6 = 1/6. The rate
  // is 1 - (1/6) / (23/60) = 1 - 10/23 = 13/23.
  EXPECT_DOUBLE_EQ(code->ensemble.SumLambdaOverDegree(), 23.0 / 60.0);
  EXPECT_DOUBLE_EQ(code->ensemble.SumRhoOverDegree(), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(code->ensemble.Rate(), 13.0 / 23.0);
}

TEST(ldpc_code_test, variants_of_the_example_read_the_same) {
  const std::string long_line(20000, 'x');
  // Lines whose first character is not a lower-case l, r or m are ignored, including one that
  // starts with a space, while a word such as lambda counts by its first letter. Numbers may
  // continue on later lines, and text after an entry's weight is dropped, so "l 5 0.5" behind "l 3
  // 0.7" adds nothing.
  const std::string variants[] = {
      std::string("# comment\n") + EXAMPLE,
      std::string(" l 9 9\n") + EXAMPLE,
      std::string("L 3 0.5\n") + EXAMPLE,
      "lambda 2 0.3\nl 3 0.7\nrho 6 1.0\nm 4 -3 -1 1 3\n",
      "l 2 0.3\r\nl 3 0.7\r\nr 6 1.0\r\nm 4 -3 -1 1 3\r\n",
      "m 4 -3 -1 1 3\nl 2 0.3\nl 3 0.7\nr 6 1.0\n",
      "l 2 0.3\nl 3 0.7\nr 6 1.0\nm 4\n-3 -1\n1\n3",
      "l 2\n0.3\nl 3 0.7 l 5 0.5\nr 6 1.0\nm 4 -3 -1 1 3 ",
      "l 2 0.3\n" + long_line + "\nl 3 0.7\nr 6 1.0\nm 4 -3 -1 1 3\n",
  };
  for (const std::string& text : variants) {
    SCOPED_TRACE(text.substr(0, 40));
    // Reset in each round, since the field of 4 left by the previous variant would otherwise
    // satisfy the check in ExpectExample.
    GFq::Initialize(8);
    ExpectExample(*Read(text));
  }
}

TEST(ldpc_code_test, scanning_quirks) {
  // The weight is taken from the token 'e' of "weight".
  auto code = Read("l 3 weight 0.5\nl 2 1\nm 2 0 1\n");
  EXPECT_EQ(Lambdas(*code), (table{{3, 2}, {0.0, 1.0}}));

  // A missing weight comes from the next line, and the rest of that r line is
  // skipped, so the r entry is lost.
  code = Read("l 3\nr 6 1.0\nm 2 0 1\n");
  // The search for the weight passes over the letter r and takes the 6 behind it, which gives the
  // weight 6.0.
  EXPECT_EQ(Lambdas(*code), (table{{3}, {6.0}}));
  EXPECT_EQ(Rhos(*code), (table{}));

  // Levels on the next line; what follows the last level starts a new line.
  code = Read("l 3 1\nm 2\n0 1 r 6 1.0\nr 5 0.5\n");
  EXPECT_EQ(code->ensemble.symbol_mapping.q, 2);
  EXPECT_EQ(Levels(*code), (std::vector<double>{0.0, 1.0}));
  // The remainder " r 6 1.0" begins with a space, so it is not taken as an r line and only the
  // entry of degree 5 arrives.
  EXPECT_EQ(Rhos(*code), (table{{5}, {0.5}}));

  // A file without r lines leaves the rho table empty: uncoded transmission.
  code = Read("l 1 1\nm 2 0 1");
  EXPECT_EQ(Lambdas(*code), (table{{1}, {1.0}}));
  EXPECT_EQ(Rhos(*code), (table{}));
  EXPECT_EQ(code->ensemble.lambda_count, 1);
  EXPECT_EQ(code->ensemble.rho_count, 0);
  EXPECT_EQ(code->ensemble.lambda_weight[1], -1.0);
  EXPECT_EQ(code->ensemble.rho_weight[0], -1.0);
}

TEST(ldpc_code_test, second_m_line_replaces_mapping_and_field) {
  // The last level is 7.5 rather than 7, so the levels must come from the file and not from
  // counting.
  const auto code = Read("m 4 -3 -1 1 3\nl 3 1.0\nm 8 0 1 2 3 4 5 6 7.5\nr 6 1.0\n");
  EXPECT_EQ(code->ensemble.symbol_mapping.q, 8);
  EXPECT_EQ(Levels(*code), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7.5}));
  EXPECT_EQ(GFq::q, 8);
  EXPECT_EQ(GFq::log_2_q, 3);
}

// The end marker of a table is internal: a degree of -1 in the file is
// refused like every other degree below 1, wherever it stands.
TEST(ldpc_code_test, degree_minus_one_in_the_file_is_refused) {
  struct row {
    const char* text;
    const char* message;
  };
  // Entries are numbered from 0 within their own table, so the second l line is entry 1. In the
  // first case a valid entry follows the -1; taking the -1 for the end marker would drop that
  // entry silently.
  const row cases[] = {
      {"l 3 1.0\nl -1 0.5\nl 2 0.5\nr 6 1.0\nm 4 -3 -1 1 3\n",
       "lambda degree -1 at entry 1 is not a positive integer"},
      {"l -1 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n",
       "lambda degree -1 at entry 0 is not a positive integer"},
      {"l 3 1.0\nr -1 1.0\nm 4 -3 -1 1 3\n", "rho degree -1 at entry 0 is not a positive integer"},
  };
  for (const row& c : cases) {
    EXPECT_EXIT(Read(c.text), testing::ExitedWithCode(1),
                std::string("^bipartite_graph::Generate: ") + c.message + "\n$")
        << c.text;
  }
}

// A comment line of `length` characters, without its line end.
std::string CommentOf(int length) {
  std::string comment(length, 'x');
  comment[0] = '#';
  return comment;
}

// A line is skipped to its end however long it is: nothing in its tail is
// read as a line of its own, so a tail starting with m changes no mapping.
TEST(ldpc_code_test, overlong_line_is_skipped_to_its_end) {
  const std::string tail = "m 4 0 1 1 0 l 5 0.5\n";
  // The lengths lie around 9999 and at its double, where a reader taking lines in pieces of that
  // size would begin a piece exactly at the tail.
  for (int length : {9998, 9999, 10000, 2 * 9999, 100000}) {
    const auto code = Read(CommentOf(length) + tail + "l 3 1.0\nr 6 1.0\nm 2 0 1\n");
    EXPECT_EQ(Lambdas(*code), (table{{3}, {1.0}})) << length;
    EXPECT_EQ(code->ensemble.symbol_mapping.q, 2) << length;
  }
  const auto code = Read(CommentOf(10001) + "\nl 5 0.5\nm 2 0 1\n");
  EXPECT_EQ(Lambdas(*code), (table{{5}, {0.5}})) << "the next line is read";
}

std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    text += line;
  }
  return text;
}

TEST(ldpc_code_test, accepts_exactly_1000_entries_per_table) {
  // The end marker must still fit behind the last of the 1000 entries, because Entries reads on
  // until it finds one.
  const auto code =
      Read(Lines("l 3 0.001\n", MAX_LAMBDAS) + Lines("r 6 0.001\n", MAX_RHOS) + "m 2 0 1\n");
  EXPECT_EQ(Lambdas(*code).degrees.size(), 1000u);
  EXPECT_EQ(Rhos(*code).degrees.size(), 1000u);
}

TEST(ldpc_code_test, entry_beyond_1000_ends_the_process) {
  EXPECT_EXIT(Read(Lines("l 3 0.001\n", MAX_LAMBDAS + 1) + "m 2 0 1\n"), testing::ExitedWithCode(1),
              "^LDPC_Code::GetFromFile: MAX_LAMBDAS exceeded\n$");
  EXPECT_EXIT(Read("m 2 0 1\n" + Lines("r 6 0.001\n", MAX_RHOS + 1)), testing::ExitedWithCode(1),
              "^LDPC_Code::GetFromFile: MAX_RHOS exceeded\n$");
}

TEST(ldpc_code_test, field_size_64_is_accepted) {
  std::string text = "l 3 1\nm 64";
  for (int s = 0; s < 64; s++) {
    text += ' ';
    text += std::to_string(s);
  }
  const auto code = Read(text);
  EXPECT_EQ(code->ensemble.symbol_mapping.q, 64);
  EXPECT_EQ(code->ensemble.symbol_mapping.levels[63], 63.0);
  EXPECT_EQ(GFq::q, 64);
}

TEST(ldpc_code_test, unusable_field_size_ends_the_process) {
  struct row {
    const char* text;
    const char* message;
  };
  // The messages are regular expressions, hence the escaped parentheses. "m 4097 0 1" lists just
  // two levels, so the size must be refused before the levels are read; otherwise the end of file
  // would be reported instead.
  const row cases[] = {
      {"m 4097 0 1\n",
       "LDPC_Code::GetFromFile: q = 4097 does not decode; the field sizes that decode are 2, 4, 8, "
       "16, 32, 64, 128, 256, 512, 1024, 2048 and 4096\n"},
      {"l 3 1\nr 6 1\nm 6 0 1 2 3 4 5\n",
       "LDPC_Code::GetFromFile: q = 6 does not decode; the field sizes that decode are 2, 4, 8, "
       "16, 32, 64, 128, 256, 512, 1024, 2048 and 4096\n"},
      {"m 1 0\n", "q below 2 in mapping:GetFromFile \\(q = 1\\)\n"},
      {"m 0\n", "q below 2 in mapping:GetFromFile \\(q = 0\\)\n"},
      {"m -4 0 1\n", "q below 2 in mapping:GetFromFile \\(q = -4\\)\n"},
  };
  for (const row& c : cases) {
    EXPECT_EXIT(Read(c.text), testing::ExitedWithCode(1), std::string("^") + c.message + "$")
        << c.text;
  }
}

TEST(ldpc_code_test, file_without_m_line_ends_the_process) {
  const char* texts[] = {"", "l 2 0.3\nl 3 0.7\nr 6 1.0\n", "M 2 0 1\n"};
  for (const char* text : texts) {
    EXPECT_EXIT(Read(text), testing::ExitedWithCode(1), "^mapping not defined\n$") << text;
  }
}

TEST(ldpc_code_test, unreadable_stream_ends_the_reader) {
  // A directory yields no characters, and the second stream is already bad although its text is
  // valid. Both must end like an empty file rather than loop or use partial data.
  EXPECT_EXIT(
      {
        std::ifstream directory(std::filesystem::temp_directory_path());
        LDPC_Code code(directory);
      },
      testing::ExitedWithCode(1), "^mapping not defined\n$");
  EXPECT_EXIT(
      {
        std::istringstream in(EXAMPLE);
        in.setstate(std::ios::badbit);
        LDPC_Code code(in);
      },
      testing::ExitedWithCode(1), "^mapping not defined\n$");
}

TEST(ldpc_code_test, faulty_numbers_in_the_file_end_the_process) {
  struct row {
    const char* text;
    const char* message;
  };
  // The second case announces four levels and gives two, so the third one meets the end of the
  // file. 99999999999 is above 2147483647, the largest 32-bit int, and is refused both as a degree
  // and as a field size.
  const row cases[] = {
      {"m 4 -3 -1 1 3\nl 2", "ReadReal: end of file before a number\n"},
      {"l 2 0.3\nm 4 -3 -1", "ReadReal: end of file before a number\n"},
      {"m 4 -3 -1 1 3\nr", "ReadInteger: end of file before a number\n"},
      {"m 4 -3 -1 1 3\nr 99999999999 1.0\n",
       "ReadInteger: value does not fit an int: 99999999999\n"},
      {"m 99999999999 0 1\n", "ReadInteger: value does not fit an int: 99999999999\n"},
  };
  for (const row& c : cases) {
    EXPECT_EXIT(Read(c.text), testing::ExitedWithCode(1), std::string("^") + c.message + "$")
        << c.text;
  }
}

TEST(ldpc_code_test, generate_graph_builds_the_graph_of_the_block_length) {
  std::istringstream in("l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n");
  LDPC_Code code(in);
  testing::internal::CaptureStderr();
  int sizes_seen = 0;
  // A fixed clock: some seconds' matchings end with "Warning: cycles".
  FixCalendarTime(1000000000);
  run_seeding clock;
  // A block length of 300 with variable degree 3 gives 300 * 3 = 900 edges, and check degree 6
  // makes that 900 / 6 = 150 check nodes, the last of which has index 149. The counter shows that
  // the callback runs exactly once.
  code.GenerateGraph(300, clock, [&](const graph_sizes& sizes) {
    EXPECT_EQ(sizes.N, 300);
    EXPECT_EQ(sizes.E, 900);
    ++sizes_seen;
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Starting bipartite graph...Done\n");
  EXPECT_EQ(sizes_seen, 1);
  EXPECT_EQ(code.graph.N, 300);
  EXPECT_EQ(code.graph.M, 150);
  EXPECT_EQ(code.graph.E, 900);
  EXPECT_EQ(code.graph.CheckDegree(149), 6);
}

}  // namespace
