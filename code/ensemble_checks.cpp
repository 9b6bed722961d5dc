// The block-length-independent refusals of a code ensemble.
#include "code/ensemble_checks.h"

#include <cmath>
#include <ostream>

#include "common/fatal.h"
#include "common/report.h"
#include "gf/gfq.h"

namespace {

// The checks below were first made by the graph construction, and users know
// them by that prefix.
template <class... Parts>
[[noreturn]] void RefuseEnsemble(const Parts&... parts) {
  Fail("bipartite_graph::Generate: ", parts...);
}

void CheckDistribution(const char* side, const int* degree, const double* weight, int count) {
  for (int i = 0; i < count; ++i) {
    if (degree[i] < 1) {
      RefuseEnsemble(side, " degree ", degree[i], " at entry ", i, " is not a positive integer\n");
    }
    if (!(weight[i] >= 0.0) || !std::isfinite(weight[i])) {
      RefuseEnsemble(side, " weight ", weight[i], " at entry ", i, " is negative or not finite\n");
    }
  }
}

// Sum of weight / degree in table order from 0.0, as the design rate sums it.
double SumOverDegree(const int* degree, const double* weight, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    sum += weight[i] / static_cast<double>(degree[i]);
  }
  return sum;
}

// A rate of exactly 0 is a valid ensemble (its limit is -inf dB); below 0
// there are more check than variable nodes per edge. Sums that overflow to
// infinity on both sides leave no rate at all.
void CheckDesignRate(double SL, double SR) {
  const double rate = 1.0 - SR / SL;
  if (std::isnan(rate)) {
    Fail("LDPC_Code::GetFromFile: the degree sums give no design rate\n");
  }
  if (rate < 0.0) {
    Fail("LDPC_Code::GetFromFile: design rate ", rate, " is below 0\n");
  }
}

}  // namespace

bool FieldDecodes(int q) {
  return q >= 2 && q <= MAX_Q && (q & (q - 1)) == 0;
}

void CheckEnsemble(const int* lambda_degree, const double* lambda_weight, int lambda_count,
                   const int* rho_degree, const double* rho_weight, int rho_count) {
  CheckDistribution("lambda", lambda_degree, lambda_weight, lambda_count);
  if (lambda_count == 0) {
    Fail("bipartite_graph::Generate: the code has no lambda entries\n");
  }
  CheckDistribution("rho", rho_degree, rho_weight, rho_count);
  const double SL = SumOverDegree(lambda_degree, lambda_weight, lambda_count);
  const double SR = SumOverDegree(rho_degree, rho_weight, rho_count);
  if (SL == 0.0) {
    Fail("bipartite_graph::Generate: lambda weights give SL = 0\n");
  }
  CheckDesignRate(SL, SR);
}

void CheckFieldDecodes(int q) {
  if (!FieldDecodes(q)) {
    Fail("LDPC_Code::GetFromFile: q = ", q,
         " does not decode; the field sizes that decode are 2, 4, 8, 16, 32, 64, 128, 256, 512, "
         "1024, 2048 and 4096\n");
  }
}
