// Tests of the exact erasure density evolution over subspace dimensions: the
// intersection law of random subspaces, the binary thresholds it must give,
// its non-binary thresholds, and agreement with the population density
// evolution over GF(4), whose multiplications already make every subspace
// uniform given its dimension.
#include "de/erasure_evolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "code/ensemble.h"
#include "tests/de/de_support.h"

namespace {

code_ensemble Regular(int dv, int dc) {
  code_ensemble e;
  e.lambda_degree[0] = dv;
  e.lambda_weight[0] = 1.0;
  e.lambda_count = 1;
  e.rho_degree[0] = dc;
  e.rho_weight[0] = 1.0;
  e.rho_count = 1;
  return e;
}

TEST(erasure_evolution_test, intersections_of_random_subspaces) {
  // Two random lines of GF(2)^2 (of three) coincide with probability 1/3.
  EXPECT_DOUBLE_EQ(IntersectionProbability(2, 1, 1, 1), 1.0 / 3);
  // Two planes of GF(2)^3 (of seven) are the same or meet in a line.
  EXPECT_DOUBLE_EQ(IntersectionProbability(3, 2, 2, 2), 1.0 / 7);
  EXPECT_DOUBLE_EQ(IntersectionProbability(3, 2, 2, 1), 6.0 / 7);
  // A line lies in a given plane of GF(2)^3 for 3 of the 7 lines.
  EXPECT_DOUBLE_EQ(IntersectionProbability(3, 2, 1, 1), 3.0 / 7);
  for (int m = 1; m <= 8; ++m) {
    for (int a = 0; a <= m; ++a) {
      for (int b = 0; b <= m; ++b) {
        double total = 0.0;
        for (int k = 0; k <= m; ++k) {
          total += IntersectionProbability(m, a, b, k);
        }
        EXPECT_NEAR(total, 1.0, 1e-12) << m << " " << a << " " << b;
      }
    }
  }
}

// m = 1 is the binary erasure channel: (3,6) 0.4294, (2,4) 1/3.
TEST(erasure_evolution_test, binary_thresholds) {
  EXPECT_NEAR(ExactErasureThreshold(Regular(3, 6), 1, 1e-6), 0.42944, 2e-5);
  EXPECT_NEAR(ExactErasureThreshold(Regular(2, 4), 1, 1e-6), 1.0 / 3, 1e-3);
}

// The thresholds of the manual's table, for GL(m, 2) labels.
TEST(erasure_evolution_test, non_binary_thresholds) {
  struct row {
    int dv;
    int m;
    double threshold;
  };
  const row cases[] = {{3, 2, 0.423471}, {3, 4, 0.398902}, {3, 6, 0.372883},
                       {2, 2, 0.409606}, {2, 4, 0.468010}, {2, 6, 0.474639}};
  for (const row& c : cases) {
    EXPECT_NEAR(ExactErasureThreshold(Regular(c.dv, 2 * c.dv), c.m, 1e-6), c.threshold, 2e-6)
        << c.dv << " " << c.m;
  }
}

TEST(erasure_evolution_test, the_unknown_share_falls_above_the_threshold_and_stalls_below) {
  const auto above = ErasureEvolution(Regular(3, 6), 2, 0.40, 10000, 1e-12);
  EXPECT_LT(above.back(), 1e-12);
  const auto below = ErasureEvolution(Regular(3, 6), 2, 0.44, 10000, 1e-12);
  EXPECT_GT(below.back(), 0.1);
  EXPECT_LT(below.size(), 10000u);  // ended at its fixed point
  for (std::size_t i = 1; i < below.size(); ++i) {
    EXPECT_LE(below[i], below[i - 1]);
  }
}

// Over GF(4) the population density evolution of the erasure channel follows
// the same ensemble: it converges 0.002 below the exact threshold and not
// 0.002 above it.
TEST(erasure_evolution_test, population_evolution_over_gf4_agrees) {
  auto code = CodeFromText("l 3 1.0\nr 6 1.0\nm 4 0 0 0 0\n");
  const double exact = ExactErasureThreshold(Regular(3, 6), 2, 1e-6);
  thread_pool pool(2);
  density_evolution de(code->ensemble, 100000, pool);
  EXPECT_EQ(EvolveAt(de, *code, 'E', exact - 0.002, 1000, 1).end, evolution_end::converged);
  EXPECT_NE(EvolveAt(de, *code, 'E', exact + 0.002, 1000, 1).end, evolution_end::converged);
}

}  // namespace
