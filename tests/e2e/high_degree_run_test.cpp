// End-to-end runs of codes with variable nodes of high degree: a star graph
// whose one variable node meets hundreds of checks of degree 1 (beside as
// many variable nodes without edges), at each field
// size just past the degree where the plain product of its messages leaves
// the range of doubles, on either schedule, and a regular ensemble of degree
// 180 over GF(64). Each must decode at once, with the whole report on
// standard output and in the log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

// One variable node of degree d joined to d checks of degree 1, all labels 1,
// beside d variable nodes without edges that keep the rate positive.
std::string StarGraphFile(int d, int q) {
  std::ostringstream text;
  text << d + 1 << " " << d << " " << q << "\n" << d;
  for (int i = 0; i < d; ++i) {
    text << " 0";
  }
  text << "\n";
  for (int i = 0; i < d; ++i) {
    text << (i == 0 ? "1" : " 1");
  }
  text << "\n";
  for (int i = 0; i < d; ++i) {
    text << "1 1\n";
  }
  return text.str();
}

// A code file over GF(q) with evenly spaced levels.
std::string CodeOver(int q, const std::string& degrees) {
  std::ostringstream text;
  text << degrees << "m " << q;
  for (int i = 0; i < q; ++i) {
    text << " " << 2 * i - q + 1;
  }
  text << "\n";
  return text.str();
}

struct star_case {
  int q;
  int degree;  // the first at which d * log2(q) reaches 1024, or past it
};

const star_case STAR_CASES[] = {{2, 1025}, {4, 513}, {8, 342}, {16, 257}, {32, 205}, {64, 171}};

// The schedules: flooding, and layered (-l).
struct schedule_case {
  const char* name;
  std::vector<std::string> options;
};

const schedule_case SCHEDULES[] = {{"flooding", {}}, {"layered", {"-l"}}};

std::vector<std::string> WithSchedule(std::vector<std::string> arguments,
                                      const schedule_case& schedule) {
  arguments.insert(arguments.end(), schedule.options.begin(), schedule.options.end());
  return arguments;
}

TEST(high_degree_run_test, a_star_past_the_range_of_plain_products_decodes_at_once) {
  for (const schedule_case& schedule : SCHEDULES) {
    for (const star_case& c : STAR_CASES) {
      SCOPED_TRACE(testing::Message() << schedule.name << " GF(" << c.q << ") degree " << c.degree);
      const run_directory dir;
      dir.Write("code.txt", CodeOver(c.q, "l 3 1.0\nr 6 1.0\n"));
      dir.Write("star.graph", StarGraphFile(c.degree, c.q));
      const std::string out = RunCleanReport(
          dir,
          WithSchedule({"code.txt", "60", "-astar.graph", "-e", "-i3", "-r1", "-s1"}, schedule));
      const std::string d = std::to_string(c.degree);
      EXPECT_NE(out.find("\nInitial symbol error rate = 0\n1: Rightbound SER = 0.0000000000, "),
                std::string::npos)
          << out;
      EXPECT_EQ(out.find("\n2: Rightbound SER"), std::string::npos) << out;
      EXPECT_NE(out.find("Decisions: symbol errors = 0 of " + std::to_string(c.degree + 1) +
                         ", bit errors = 0 of "),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(", unsatisfied checks = 0 of " + d + "\n"), std::string::npos) << out;
    }
  }
}

// On flooding only: a layered pass forms each node's direct products at
// every one of its 180 visits, about a minute and a half for this code; the
// stars above hold the layered schedule to the same range.
TEST(high_degree_run_test, a_regular_ensemble_of_degree_180_over_gf64_converges_at_once) {
  const run_directory dir;
  dir.Write("code.txt", CodeOver(64, "l 180 1.0\nr 360 1.0\n"));
  const std::string out =
      RunCleanReport(dir, {"code.txt", "75", "-b720", "-e", "-i5", "-r1", "-s1"});
  EXPECT_NE(out.find("\n1: Rightbound SER = 0.0000000000, "), std::string::npos) << out;
  EXPECT_EQ(out.find("\n2: Rightbound SER"), std::string::npos) << out;
  EXPECT_NE(out.find("Decisions: symbol errors = 0 of 720, bit errors = 0 of 4320, "
                     "unsatisfied checks = 0 of 360\n"),
            std::string::npos)
      << out;
}

// Far above the degree up to which products are formed directly: one
// iteration at a degree of 200,000 ends in moments.
TEST(high_degree_run_test, a_star_of_degree_200000_decodes_in_moments) {
  const run_directory dir;
  dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
  dir.Write("star.graph", StarGraphFile(200000, 4));
  const std::string out =
      RunCleanReport(dir, {"code.txt", "60", "-astar.graph", "-e", "-i3", "-r1", "-s1"});
  EXPECT_NE(out.find("\n1: Rightbound SER = 0.0000000000, "), std::string::npos) << out;
  EXPECT_NE(out.find("Decisions: symbol errors = 0 of 200001, bit errors = 0 of 400002, "
                     "unsatisfied checks = 0 of 200000\n"),
            std::string::npos)
      << out;
}

}  // namespace
