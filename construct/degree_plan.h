// The node degrees of a graph of N variable nodes from an ensemble's edge
// fractions: node counts rounded so that the variable side gives exactly N
// nodes and the check side exactly the same edge total.
#pragma once

#include <vector>

#include "code/ensemble.h"

struct degree_plan {
  std::vector<int> variable_degrees;  // N entries, in increasing degree
  std::vector<int> check_degrees;     // M entries, in increasing degree
  long long edges = 0;                // the sum of either list
  bool checks_adjusted = false;       // some check degrees moved by one
};

// Variable nodes: the node fraction of degree d is (lambda_d / d) / SL;
// floor(N x fraction) nodes each, and the nodes left over go one each to the
// degrees of the largest remainders (the smaller degree on a tie). The edge
// total E follows. Check nodes: M = E x SR / (sum of the rho weights),
// rounded to the nearest (halves up), shared out over the degrees by the
// same largest-remainder rule; the difference between E and the check
// sockets is then spread one socket per check node, added to the checks of
// the lowest degree first or taken from those of the highest. Ends the
// process with one message when the ensemble cannot be realised at N
// without double edges.
degree_plan PlanDegrees(const code_ensemble& ensemble, int N);
