// A code ensemble: the lambda and rho degree distributions, the mapping of
// field symbols to channel levels, and the degree sums and design rate.
#pragma once

#include "code/mapping.h"

inline constexpr int MAX_LAMBDAS = 1000;
inline constexpr int MAX_RHOS = 1000;

// The tables hold `lambda_count` and `rho_count` entries, each ended by a
// degree of -1 and a weight of -1.0; an empty ensemble has both counts 0.
class code_ensemble {
 public:
  code_ensemble();

  int lambda_degree[MAX_LAMBDAS + 1];
  double lambda_weight[MAX_LAMBDAS + 1];
  int lambda_count = 0;
  int rho_degree[MAX_RHOS + 1];
  double rho_weight[MAX_RHOS + 1];
  int rho_count = 0;
  mapping symbol_mapping;

  // Sum of weight / degree over the lambda entries: variable nodes per edge.
  double SumLambdaOverDegree() const;
  // Sum of weight / degree over the rho entries: check nodes per edge.
  double SumRhoOverDegree() const;
  // Design rate in field symbols per channel use.
  double Rate() const;
};

// Plain sum of the weights before the first degree of -1: whether a
// distribution adds up to 1, as the summary header shows it.
double SumOfWeights(const int* degrees, const double* weights);
