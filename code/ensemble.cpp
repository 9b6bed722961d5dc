// The code ensemble's empty tables, degree sums and design rate.
#include "code/ensemble.h"

#include <algorithm>

namespace {

// Sum of weight / degree over the entries before the first degree of -1, in
// table order from 0.0.
double SumWeightOverDegree(const int* degrees, const double* weights) {
  double sum = 0.0;
  for (int i = 0; degrees[i] != -1; i++) {
    sum += weights[i] / static_cast<double>(degrees[i]);
  }
  return sum;
}

}  // namespace

code_ensemble::code_ensemble() {
  // Every table starts as an empty table, so no entry is ever undefined.
  std::fill(std::begin(lambda_degree), std::end(lambda_degree), -1);
  std::fill(std::begin(lambda_weight), std::end(lambda_weight), -1.0);
  std::fill(std::begin(rho_degree), std::end(rho_degree), -1);
  std::fill(std::begin(rho_weight), std::end(rho_weight), -1.0);
}

double code_ensemble::SumLambdaOverDegree() const {
  return SumWeightOverDegree(lambda_degree, lambda_weight);
}

double code_ensemble::SumRhoOverDegree() const {
  return SumWeightOverDegree(rho_degree, rho_weight);
}

double code_ensemble::Rate() const {
  return 1.0 - SumRhoOverDegree() / SumLambdaOverDegree();
}

double SumOfWeights(const int* degrees, const double* weights) {
  double sum = 0.0;
  for (int i = 0; degrees[i] != -1; ++i) {
    sum += weights[i];
  }
  return sum;
}
