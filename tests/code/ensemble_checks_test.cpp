// Tests of the checks that refuse a code ensemble right after reading,
// whatever the block length: degrees, weights, the degree sums, the design
// rate and the field sizes that decode.
#include "code/ensemble_checks.h"

#include <gtest/gtest.h>

#include "gf/gfq.h"

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "code/ldpc_code.h"

namespace {

using table = std::vector<std::pair<int, double>>;

// Runs the checks on the two tables as the reader passes them.
void Check(const table& lambda, const table& rho) {
  // The pairs are split into parallel degree and weight arrays, since CheckEnsemble takes each
  // table as two pointers and a count.
  std::vector<int> lambda_degree, rho_degree;
  std::vector<double> lambda_weight, rho_weight;
  for (const auto& [d, w] : lambda) {
    lambda_degree.push_back(d);
    lambda_weight.push_back(w);
  }
  for (const auto& [d, w] : rho) {
    rho_degree.push_back(d);
    rho_weight.push_back(w);
  }
  // The counts come from the table sizes and no -1 terminator is appended, so a -1 inside a table
  // reaches the checks as an ordinary entry. An empty table passes count 0, and its data pointer
  // must then not be read.
  CheckEnsemble(lambda_degree.data(), lambda_weight.data(), static_cast<int>(lambda.size()),
                rho_degree.data(), rho_weight.data(), static_cast<int>(rho.size()));
}

// Turns a literal message into a regular expression matching the whole of stderr. EXPECT_EXIT
// otherwise accepts a match anywhere in the output, so extra text before or after the message
// would go unnoticed.
std::string Exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    // Escaping keeps metacharacters literal: the "." of "-0.5" becomes "\." and cannot match
    // another character.
    if (std::string("()[]{}.*+?^$|\\").find(c) != std::string::npos) {
      pattern += '\\';
    }
    pattern += c;
  }
  return pattern + "$";
}

// Entries are counted from 0 within their own table. The weights 1.5 and -0.5 add up to 1, so that
// case shows each weight is judged by itself and not just through the sum. A single zero weight is
// legal, but when all lambda weights are zero the sum of weight over degree is 0 and cannot
// divide.
TEST(ensemble_checks_test, refused_ensembles) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    table lambda, rho;
    const char* message;
  } cases[] = {
      {"no lambda entries", {}, {{6, 1.0}}, "the code has no lambda entries"},
      {"zero lambda weights", {{3, 0.0}}, {{6, 1.0}}, "lambda weights give SL = 0"},
      {"lambda degree 0",
       {{0, 1.0}},
       {{6, 1.0}},
       "lambda degree 0 at entry 0 is not a positive integer"},
      {"lambda degree -1 in the middle",
       {{3, 1.0}, {-1, 0.5}, {2, 0.5}},
       {{6, 1.0}},
       "lambda degree -1 at entry 1 is not a positive integer"},
      {"rho degree -2",
       {{3, 1.0}},
       {{6, 0.5}, {-2, 0.5}},
       "rho degree -2 at entry 1 is not a positive integer"},
      {"rho degree -1",
       {{3, 1.0}},
       {{-1, 1.0}},
       "rho degree -1 at entry 0 is not a positive integer"},
      {"negative lambda weight",
       {{3, 1.5}, {2, -0.5}},
       {{6, 1.0}},
       "lambda weight -0.5 at entry 1 is negative or not finite"},
      {"infinite rho weight",
       {{3, 1.0}},
       {{6, inf}},
       "rho weight inf at entry 0 is negative or not finite"},
      {"NaN lambda weight",
       {{3, nan}},
       {{6, 1.0}},
       "lambda weight nan at entry 0 is negative or not finite"},
      {"infinite lambda weight",
       {{3, inf}},
       {{6, 1.0}},
       "lambda weight inf at entry 0 is negative or not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EXIT runs the check in a child process, so the exit with code 1 ends only the child
    // and the loop goes on to the next case.
    EXPECT_EXIT(Check(c.lambda, c.rho), testing::ExitedWithCode(1),
                Exactly(std::string("bipartite_graph::Generate: ") + c.message + "\n"));
  }
}

// The design rate is 1 - SR / SL, where SL and SR add up weight over degree for lambda and rho. In
// the last case both sums overflow to infinity, and infinity over infinity is NaN, which is not
// below 0 and so needs its own message.
TEST(ensemble_checks_test, design_rate_below_0_is_refused_naming_it) {
  // SL = 1/6 and SR = 1/3, so the rate is 1 - 2 = -1.
  EXPECT_EXIT(Check({{6, 1.0}}, {{3, 1.0}}), testing::ExitedWithCode(1),
              Exactly("LDPC_Code::GetFromFile: design rate -1 is below 0\n"));
  // SL = 1/4 and SR = 1/3, so the rate is 1 - 4/3, printed with six digits.
  EXPECT_EXIT(Check({{4, 1.0}}, {{3, 1.0}}), testing::ExitedWithCode(1),
              Exactly("LDPC_Code::GetFromFile: design rate -0.333333 is below 0\n"));
  // Sums that overflow on both sides leave no rate at all.
  EXPECT_EXIT(Check({{1, 1e308}, {1, 1e308}}, {{1, 1e308}, {1, 1e308}}), testing::ExitedWithCode(1),
              Exactly("LDPC_Code::GetFromFile: the degree sums give no design rate\n"));
}

// These cases sit on the accepted side of each limit. Rate 0 is allowed, and weights need no
// normalising: 0.5/3 + 0.1/2 = 0.2167 against 1.2/6 = 0.2 gives a rate of about 0.077. Negative
// zero passes because it does not compare below 0, and 2000000000 still fits an int.
TEST(ensemble_checks_test, valid_ensembles_pass) {
  const struct {
    const char* name;
    table lambda, rho;
  } cases[] = {
      {"regular (3,6)", {{3, 1.0}}, {{6, 1.0}}},
      {"rate exactly 0", {{3, 1.0}}, {{3, 1.0}}},
      {"uncoded: no rho entries", {{1, 1.0}}, {}},
      {"weights not adding up to 1", {{3, 0.5}, {2, 0.1}}, {{6, 1.2}}},
      {"zero weight beside others", {{3, 1.0}, {5, 0.0}}, {{6, 0.0}, {7, 1.0}}},
      {"negative zero weight", {{3, 1.0}, {2, -0.0}}, {{6, 1.0}}},
      {"huge degree", {{3, 1.0}}, {{2000000000, 1.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no assertion here: passing means returning, as a refusal would exit the test
    // process itself.
    Check(c.lambda, c.rho);
  }
}

TEST(ensemble_checks_test, field_sizes_that_decode) {
  for (int q = -5; q <= 2 * MAX_Q + 2; ++q) {
    // The sizes are spelled out so that the expectation does not share a rule with the code under
    // test. Note that 1 is a power of two and still does not decode.
    const bool decodes = q == 2 || q == 4 || q == 8 || q == 16 || q == 32 || q == 64 || q == 128 ||
                         q == 256 || q == 512 || q == 1024 || q == 2048 || q == 4096;
    EXPECT_EQ(FieldDecodes(q), decodes) << q;
    if (decodes) {
      CheckFieldDecodes(q);
    }
  }
  // Besides odd sizes, the sample has an even number that is no power of two (96), the value just
  // below the largest size (4095) and the next power of two above it (8192).
  for (int q : {3, 5, 7, 61, 96, 4095, 8192}) {
    EXPECT_EXIT(CheckFieldDecodes(q), testing::ExitedWithCode(1),
                Exactly("LDPC_Code::GetFromFile: q = " + std::to_string(q) +
                        " does not decode; the field sizes that decode are 2, 4, 8, 16, 32, 64, "
                        "128, 256, 512, 1024, 2048 and 4096\n"));
  }
}

// The reader makes the checks once the whole file is read, so they come
// before anything a later line could change, and before the header.
TEST(ensemble_checks_test, the_reader_refuses_after_reading_the_whole_file) {
  // A null message marks a text that must be accepted. Those two start with an m line whose size
  // does not decode and end with one for q = 4, so only the last m line may count. The text 1e400
  // is too large for a double and has to arrive at the checks as infinity.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"l 6 1.0\nr 3 1.0\nm 4 -3 -1 1 3\n", "LDPC_Code::GetFromFile: design rate -1 is below 0\n"},
      {"r 6 1.0\nm 4 -3 -1 1 3\n", "bipartite_graph::Generate: the code has no lambda entries\n"},
      {"l 3 1e400\nr 6 1\nm 4 -3 -1 1 3\n",
       "bipartite_graph::Generate: lambda weight inf at entry 0 is negative or not finite\n"},
      {"l 3 1\nr 6 1\nm 7 0 1 2 3 4 5 6\n",
       "LDPC_Code::GetFromFile: q = 7 does not decode; the field sizes that decode are 2, 4, 8, "
       "16, 32, 64, 128, 256, 512, 1024, 2048 and 4096\n"},
      {"l 3 1\nr 6 1\nm 6 0 1 2 3 4 5\n",
       "LDPC_Code::GetFromFile: q = 6 does not decode; the field sizes that decode are 2, 4, 8, "
       "16, 32, 64, 128, 256, 512, 1024, 2048 and 4096\n"},
      {"m 6 0 1 2 3 4 5\nl 3 1\nr 6 1\nm 4 -3 -1 1 3\n", nullptr},
      {"m 7 0 1 2 3 4 5 6\nl 3 1\nr 6 1\nm 4 -3 -1 1 3\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each call builds its own stream and code, so in the refused cases all reading happens inside
    // the child process.
    const auto read = [&] {
      std::istringstream in(c.text);
      LDPC_Code code(in);
    };
    if (c.message == nullptr) {
      read();
    } else {
      EXPECT_EXIT(read(), testing::ExitedWithCode(1), Exactly(c.message));
    }
  }
}

}  // namespace
