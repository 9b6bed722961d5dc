// End-to-end runs of nbldpc-de on ensembles of high variable degree, where the
// plain product of a node's messages would leave the range of doubles: each
// must converge in its first iteration at a high SNR, one thread and three
// giving the same report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// A regular ensemble over GF(q) with evenly spaced levels.
std::string RegularCode(int variable_degree, int check_degree, int q) {
  std::ostringstream text;
  text << "l " << variable_degree << " 1.0\nr " << check_degree << " 1.0\nm " << q;
  for (int i = 0; i < q; ++i) {
    text << " " << 2 * i - q + 1;
  }
  text << "\n";
  return text.str();
}

process_result RunDeOn(const std::string& code, const std::vector<std::string>& options) {
  const run_directory dir;
  dir.Write("code.txt", code);
  std::vector<std::string> arguments = {"code.txt", "75"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return dir.Run(arguments, build::density_evolution);
}

struct ensemble_case {
  int variable_degree;
  int check_degree;
  int q;
};

// d * log2(q) from 1080 to 2000: every plain product of the full degree would
// pass the largest double.
const ensemble_case ENSEMBLE_CASES[] = {{180, 360, 64}, {1000, 2000, 4}, {400, 800, 32}};

TEST(high_degree_de_test, ensembles_past_the_range_of_plain_products_converge_at_once) {
  for (const ensemble_case& c : ENSEMBLE_CASES) {
    SCOPED_TRACE(testing::Message() << "l " << c.variable_degree << " over GF(" << c.q << ")");
    const std::string code = RegularCode(c.variable_degree, c.check_degree, c.q);
    const process_result one =
        RunDeOn(code, {"--population", "2000", "--iterations", "5", "--threads", "1"});
    ASSERT_EQ(one.exit_status, 0) << one.out << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_NE(one.out.find("\n1: Rightbound SER = 0.0000000000\nConverged after 1 iterations"),
              std::string::npos)
        << one.out;
    const process_result many =
        RunDeOn(code, {"--population", "2000", "--iterations", "5", "--threads", "3"});
    EXPECT_EQ(many.out, one.out);
  }
}

}  // namespace
