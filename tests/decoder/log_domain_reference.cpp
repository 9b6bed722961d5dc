// Brute-force check and variable nodes of the log-domain decoders.
#include "tests/decoder/log_domain_reference.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "gf/gfq.h"

namespace {

// The symbols an input may take: its `keep` smallest ratios, ties by symbol.
std::vector<int> KeptSymbols(const std::vector<double>& m, int keep) {
  std::vector<int> order(m.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&m](int a, int b) { return m[a] < m[b]; });
  order.resize(static_cast<size_t>(keep));
  return order;
}

}  // namespace

ratio_vectors BruteForceCheckNode(check_rule rule, int q, const std::vector<int>& labels,
                                  const ratio_vectors& incoming, int keep) {
  const int d = static_cast<int>(labels.size());
  const double none = std::numeric_limits<double>::infinity();
  ratio_vectors out(d, std::vector<double>(q, none));
  std::vector<std::vector<int>> allowed;
  for (const auto& m : incoming) {
    allowed.push_back(KeptSymbols(m, keep));
  }
  for (int j = 0; j < d; ++j) {
    for (int x = 0; x < q; ++x) {
      // Every assignment of the other edges, as a mixed-radix counter.
      std::vector<int> digit(d, 0);
      for (bool more = true; more;) {
        GFq sum = GFq(labels[j]) * GFq(x);
        double value = rule == check_rule::min_sum ? 0.0 : -none;
        for (int i = 0; i < d; ++i) {
          if (i != j) {
            const int s = allowed[i][digit[i]];
            sum += GFq(labels[i]) * GFq(s);
            const double r = incoming[i][s];
            value = rule == check_rule::min_sum ? value + r : std::max(value, r);
          }
        }
        if (sum == GFq(0)) {
          out[j][x] = std::min(out[j][x], value);
        }
        more = false;
        for (int i = 0; i < d && !more; ++i) {
          if (i == j) {
            continue;
          }
          if (++digit[i] < static_cast<int>(allowed[i].size())) {
            more = true;
          } else {
            digit[i] = 0;
          }
        }
      }
    }
  }
  return out;
}

ratio_vectors BruteForceVariableNode(const std::vector<double>& channel,
                                     const ratio_vectors& incoming) {
  const int d = static_cast<int>(incoming.size());
  ratio_vectors out;
  for (int j = 0; j < d; ++j) {
    std::vector<double> m = channel;
    for (int i = 0; i < d; ++i) {
      for (size_t x = 0; x < m.size() && i != j; ++x) {
        m[x] += incoming[i][x];
      }
    }
    const double smallest = *std::min_element(m.begin(), m.end());
    for (double& r : m) {
      r -= smallest;
    }
    out.push_back(m);
  }
  return out;
}
