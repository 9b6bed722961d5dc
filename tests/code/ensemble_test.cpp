// Tests of the code ensemble on its own: its empty tables, and the degree
// sums and design rate of tables filled in place.
#include "code/ensemble.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct entry {
  int degree;
  double weight;
};

// Fills the ensemble's tables with `lambdas` and `rhos`, each with its
// terminator, as the code file reader leaves them.
void Fill(code_ensemble& e, const std::vector<entry>& lambdas, const std::vector<entry>& rhos) {
  for (const entry& lambda : lambdas) {
    e.lambda_degree[e.lambda_count] = lambda.degree;
    e.lambda_weight[e.lambda_count++] = lambda.weight;
  }
  for (const entry& rho : rhos) {
    e.rho_degree[e.rho_count] = rho.degree;
    e.rho_weight[e.rho_count++] = rho.weight;
  }
  e.lambda_degree[e.lambda_count] = -1;
  e.rho_degree[e.rho_count] = -1;
}

TEST(ensemble_test, new_ensemble_has_empty_tables_and_no_mapping) {
  const code_ensemble e;
  EXPECT_EQ(e.lambda_count, 0);
  EXPECT_EQ(e.rho_count, 0);
  for (int i = 0; i <= MAX_LAMBDAS; ++i) {
    ASSERT_EQ(e.lambda_degree[i], -1) << i;
    ASSERT_EQ(e.lambda_weight[i], -1.0) << i;
  }
  for (int i = 0; i <= MAX_RHOS; ++i) {
    ASSERT_EQ(e.rho_degree[i], -1) << i;
    ASSERT_EQ(e.rho_weight[i], -1.0) << i;
  }
  EXPECT_EQ(e.symbol_mapping.q, 0);
  EXPECT_EQ(e.SumLambdaOverDegree(), 0.0);
  EXPECT_EQ(e.SumRhoOverDegree(), 0.0);
}

TEST(ensemble_test, sums_and_rate_follow_the_tables) {
  struct row {
    std::vector<entry> lambdas;
    std::vector<entry> rhos;
    double sum_lambda;
    double sum_rho;
    double rate;
  };
  const row cases[] = {
      {{{3, 1.0}}, {{6, 1.0}}, 1.0 / 3.0, 1.0 / 6.0, 0.5},
      {{{2, 0.3}, {3, 0.7}}, {{6, 1.0}}, 23.0 / 60.0, 1.0 / 6.0, 13.0 / 23.0},
      {{{1, 1.0}}, {}, 1.0, 0.0, 1.0},
      {{{3, 1.0}}, {{3, 1.0}}, 1.0 / 3.0, 1.0 / 3.0, 0.0},
      {{{4, 0.5}, {2, 0.5}}, {{8, 0.25}, {4, 0.75}}, 0.375, 0.21875, 1.0 - 0.21875 / 0.375},
  };
  for (const row& c : cases) {
    code_ensemble e;
    Fill(e, c.lambdas, c.rhos);
    EXPECT_DOUBLE_EQ(e.SumLambdaOverDegree(), c.sum_lambda) << c.lambdas.size();
    EXPECT_DOUBLE_EQ(e.SumRhoOverDegree(), c.sum_rho) << c.rhos.size();
    EXPECT_DOUBLE_EQ(e.Rate(), c.rate) << c.sum_lambda;
  }
}

// The sums stop at the first degree of -1, whatever the counts say: entries
// past a terminator are never read.
TEST(ensemble_test, sums_stop_at_the_first_terminator) {
  code_ensemble e;
  Fill(e, {{3, 1.0}}, {{6, 1.0}});
  e.lambda_degree[2] = 2;
  e.lambda_weight[2] = 1.0;
  e.rho_degree[2] = 2;
  e.rho_weight[2] = 1.0;
  EXPECT_DOUBLE_EQ(e.SumLambdaOverDegree(), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(e.SumRhoOverDegree(), 1.0 / 6.0);
}

}  // namespace
