// Brute-force check and variable nodes of the log-domain decoders.
#include "tests/decoder/log_domain_reference.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "gf/gfq.h"

namespace {

// The symbols an input may take: its `keep` smallest ratios, ties by symbol.
std::vector<int> KeptSymbols(const std::vector<double>& m, int keep) {
  // Starting from 0, 1, 2, ... and sorting stably is what makes equal ratios keep the smaller
  // symbol first: {2, 0, 2, 1} cut to 3 gives 1, 3, 0. `keep` must not exceed the length of m, or
  // the resize would append extra zeros.
  std::vector<int> order(m.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&m](int a, int b) { return m[a] < m[b]; });
  order.resize(static_cast<size_t>(keep));
  return order;
}

// A list of (ratio, symbol), smallest first, ties by symbol.
using pair_list = std::vector<std::pair<double, int>>;

pair_list CutAndRelabel(const std::vector<double>& m, int nm, int label) {
  pair_list list;
  for (int x : KeptSymbols(m, nm)) {
    // The relabelling comes after the cut, so the cut's ties go by x and not by h x. GFq(x) names
    // no q, so GFq::Initialize must have set the field beforehand.
    list.emplace_back(m[x], (GFq(label) * GFq(x)).val);
  }
  return list;
}

pair_list BruteForceElementary(check_rule rule, int nm, const pair_list& a, const pair_list& b) {
  std::vector<std::pair<int, double>> best;  // symbol, smallest combination
  for (const auto& [va, sa] : a) {
    for (const auto& [vb, sb] : b) {
      const double v = rule == check_rule::min_sum ? va + vb : std::max(va, vb);
      const int s = (GFq(sa) + GFq(sb)).val;
      auto seen =
          std::find_if(best.begin(), best.end(), [s](const auto& e) { return e.first == s; });
      // One entry per symbol: pairs that add up to the same symbol leave only their smallest
      // combination.
      if (seen == best.end()) {
        best.emplace_back(s, v);
      } else {
        seen->second = std::min(seen->second, v);
      }
    }
  }
  pair_list out;
  for (const auto& [s, v] : best) {
    out.emplace_back(v, s);
  }
  // The pairs were turned round to (ratio, symbol), so plain sorting orders by ratio and then
  // symbol, whatever order the pairs were tried in.
  std::sort(out.begin(), out.end());
  // Short lists may reach fewer than nm symbols; the minimum keeps resize from inventing entries.
  out.resize(std::min(out.size(), static_cast<size_t>(nm)));
  return out;
}

}  // namespace

ratio_vectors ChainCheckNode(const log_check_parameters& p, int q, const std::vector<int>& labels,
                             const ratio_vectors& incoming) {
  const int d = static_cast<int>(labels.size());
  // forward[i] combines edges 0 to i and backward[i] edges i to d - 1, so forward[j - 1] and
  // backward[j + 1] together hold every edge but j. At least one edge is required.
  std::vector<pair_list> in, forward(d), backward(d);
  for (int i = 0; i < d; ++i) {
    in.push_back(CutAndRelabel(incoming[i], p.nm, labels[i]));
  }
  forward[0] = in[0];
  for (int i = 1; i < d; ++i) {
    forward[i] = BruteForceElementary(p.rule, p.nm, forward[i - 1], in[i]);
  }
  backward[d - 1] = in[d - 1];
  for (int i = d - 2; i >= 0; --i) {
    backward[i] = BruteForceElementary(p.rule, p.nm, in[i], backward[i + 1]);
  }
  ratio_vectors out;
  for (int j = 0; j < d; ++j) {
    const pair_list others =
        d == 1       ? pair_list{{0.0, 0}}
        : j == 0     ? backward[1]
        : j == d - 1 ? forward[d - 2]
                     : BruteForceElementary(p.rule, p.nm, forward[j - 1], backward[j + 1]);
    double largest = 0.0;
    for (const auto& e : others) {
      largest = std::max(largest, std::max(0.0, e.first - p.correction));
    }
    // The fill builds on the corrected ratios: held 0, 1.2 and 2 with correction 0.5 become 0, 0.7
    // and 1.5, so an offset of 0.5 fills with 2.
    std::vector<double> m(q, p.rule == check_rule::min_sum ? largest + p.fill_offset : largest);
    for (const auto& [v, s] : others) {
      // The other edges sum to s, so h_j x_j = -s, and x_j follows by the inverse of the label,
      // which must not be 0.
      m[(GFq::inverse[labels[j]] * (-GFq(s))).val] = std::max(0.0, v - p.correction);
    }
    out.push_back(m);
  }
  return out;
}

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
        // Each rule starts from its neutral value: 0 for a sum, -inf for a maximum.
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
        // Adds one to the counter, skipping digit j. A digit that runs over returns to 0 and
        // carries; once all have run over, `more` stays false and the loop ends. With d = 3, j = 1
        // and two symbols each, digits 0 and 2 go 00, 10, 01, 11.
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
    // Lowering all entries by the smallest leaves the best symbol at exactly 0.
    const double smallest = *std::min_element(m.begin(), m.end());
    for (double& r : m) {
      r -= smallest;
    }
    out.push_back(m);
  }
  return out;
}
