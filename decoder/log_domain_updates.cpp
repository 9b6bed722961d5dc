// Extended min-sum and min-max node updates in the log domain, over a runtime
// field size, with the forward-backward chain of elementary check nodes.
#include "decoder/log_domain_updates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/random.h"
#include "gf/gfq.h"

namespace {

constexpr double NOT_REACHED = std::numeric_limits<double>::infinity();

// A list of at most nm (ratio, symbol) pairs, smallest ratio first.
struct ratio_list {
  double* value;
  int* symbol;
  int* count;
};

int FieldSum(int a, int b, int q) {
  return GFq::modulo_mode ? (a + b) % q : a ^ b;
}

double Combine(check_rule rule, double a, double b) {
  return rule == check_rule::min_sum ? a + b : std::max(a, b);
}

// True when (v, s) comes before entry k of the list: a smaller ratio, or the
// same ratio at a smaller symbol.
bool Before(double v, int s, const ratio_list& list, int k) {
  return v < list.value[k] || (v == list.value[k] && s < list.symbol[k]);
}

// Inserts (v, s) into the sorted list of at most nm entries, dropping the
// last when full; most candidates are refused by one comparison.
void Offer(double v, int s, int nm, ratio_list out) {
  int& count = *out.count;
  if (count == nm && !Before(v, s, out, nm - 1)) {
    return;
  }
  int position = count < nm ? count++ : nm - 1;
  while (position > 0 && Before(v, s, out, position - 1)) {
    out.value[position] = out.value[position - 1];
    out.symbol[position] = out.symbol[position - 1];
    --position;
  }
  out.value[position] = v;
  out.symbol[position] = s;
}

// Keeps the nm best of the touched symbols, by ratio (then symbol), in
// `out`, and clears their best_ entries for the next call.
void KeepBest(std::vector<double>& best, const std::vector<int>& touched, int touched_count, int nm,
              ratio_list out) {
  *out.count = 0;
  for (int k = 0; k < touched_count; ++k) {
    const int s = touched[k];
    Offer(best[s], s, nm, out);
    best[s] = NOT_REACHED;
  }
}

}  // namespace

void log_check_workspace::Reserve(int q, int nm, int largest_degree) {
  const int degree = std::max(1, largest_degree);
  const std::size_t lists = 3 * static_cast<std::size_t>(degree);
  value_.assign(lists * static_cast<std::size_t>(nm), 0.0);
  symbol_.assign(lists * static_cast<std::size_t>(nm), 0);
  count_.assign(lists, 0);
  best_.assign(static_cast<std::size_t>(q), NOT_REACHED);
  touched_.assign(static_cast<std::size_t>(q), 0);
  nm_ = nm;
  degree_ = degree;
}

namespace {

// The scratch lists of one check node: inputs, forward and backward.
struct check_lists {
  log_check_workspace* work;
  double* value;
  int* symbol;
  int* count;
  int nm;
  int degree;

  ratio_list At(int list) const {
    const std::size_t offset = static_cast<std::size_t>(list) * static_cast<std::size_t>(nm);
    return {value + offset, symbol + offset, count + list};
  }
  ratio_list Input(int i) const { return At(i); }
  ratio_list Forward(int i) const { return At(degree + i); }
  ratio_list Backward(int i) const { return At(2 * degree + i); }
};

// The nm smallest ratios of a message, re-indexed by label * x.
void CutInput(const double* message, int q, int label, int nm, ratio_list out) {
  *out.count = 0;
  for (int x = 0; x < q; ++x) {
    Offer(message[x], x, nm, out);
  }
  const GFq h(label);
  for (int k = 0; k < *out.count; ++k) {
    out.symbol[k] = (h * GFq(out.symbol[k])).val;
  }
}

// The elementary check node: the nm best distinct symbols a + b of two lists.
void Elementary(check_rule rule, int q, int nm, ratio_list a, ratio_list b,
                std::vector<double>& best, std::vector<int>& touched, ratio_list out) {
  // Both lists are sorted, so a combination's ratio grows along each row and
  // column. Row 0 alone reaches nm distinct symbols (as does column 0) at
  // ratios up to `bound`, so no combination above it can enter the nm best:
  // skipping those leaves the result exact.
  double bound = NOT_REACHED;
  if (*b.count >= nm) {
    bound = Combine(rule, a.value[0], b.value[nm - 1]);
  }
  if (*a.count >= nm) {
    bound = std::min(bound, Combine(rule, a.value[nm - 1], b.value[0]));
  }
  int touched_count = 0;
  for (int i = 0; i < *a.count && Combine(rule, a.value[i], b.value[0]) <= bound; ++i) {
    for (int k = 0; k < *b.count; ++k) {
      const double v = Combine(rule, a.value[i], b.value[k]);
      if (v > bound) {
        break;
      }
      const int s = FieldSum(a.symbol[i], b.symbol[k], q);
      if (v < best[s]) {
        if (best[s] == NOT_REACHED) {
          touched[touched_count++] = s;
        }
        best[s] = v;
      }
    }
  }
  KeepBest(best, touched, touched_count, nm, out);
}

// The full message of x_j from the held sums s = h_j x_j (x_j = h_j^-1 (-s)).
void WriteOutgoing(const log_check_parameters& p, int q, int label, const double* value,
                   const int* symbol, int count, double* out) {
  double largest = 0.0;
  for (int k = 0; k < count; ++k) {
    largest = std::max(largest, std::max(0.0, value[k] - p.correction));
  }
  const double fill = p.rule == check_rule::min_sum ? largest + p.fill_offset : largest;
  std::fill(out, out + q, fill);
  const GFq inverse = GFq::inverse[label];
  for (int k = 0; k < count; ++k) {
    const int x = (inverse * -GFq(symbol[k])).val;
    out[x] = std::max(0.0, value[k] - p.correction);
  }
}

}  // namespace

void LogCheckNodeUpdate(const log_check_parameters& p, int q, int degree,
                        const double* const* incoming, const int* labels, double* const* outgoing,
                        log_check_workspace& work) {
  const int nm = work.nm_;
  const check_lists lists{&work, work.value_.data(), work.symbol_.data(), work.count_.data(), nm,
                          degree};
  if (degree == 1) {
    const double zero = 0.0;
    const int symbol_zero = 0;
    WriteOutgoing(p, q, labels[0], &zero, &symbol_zero, 1, outgoing[0]);
    return;
  }
  for (int i = 0; i < degree; ++i) {
    CutInput(incoming[i], q, labels[i], nm, lists.Input(i));
  }
  auto copy = [](ratio_list from, ratio_list to) {
    std::copy(from.value, from.value + *from.count, to.value);
    std::copy(from.symbol, from.symbol + *from.count, to.symbol);
    *to.count = *from.count;
  };
  copy(lists.Input(0), lists.Forward(0));
  for (int i = 1; i < degree - 1; ++i) {
    Elementary(p.rule, q, nm, lists.Forward(i - 1), lists.Input(i), work.best_, work.touched_,
               lists.Forward(i));
  }
  copy(lists.Input(degree - 1), lists.Backward(degree - 1));
  for (int i = degree - 2; i >= 1; --i) {
    Elementary(p.rule, q, nm, lists.Input(i), lists.Backward(i + 1), work.best_, work.touched_,
               lists.Backward(i));
  }
  for (int j = 0; j < degree; ++j) {
    ratio_list others = lists.Input(j);  // overwritten: input j is no longer needed
    if (j == 0) {
      others = lists.Backward(1);
    } else if (j == degree - 1) {
      others = lists.Forward(degree - 2);
    } else {
      Elementary(p.rule, q, nm, lists.Forward(j - 1), lists.Backward(j + 1), work.best_,
                 work.touched_, others);
    }
    WriteOutgoing(p, q, labels[j], others.value, others.symbol, *others.count, outgoing[j]);
  }
}

void LogVariableNodeUpdate(int q, int degree, const double* channel, const double* const* incoming,
                           double* const* outgoing, double* app) {
  std::copy(channel, channel + q, app);
  for (int i = 0; i < degree; ++i) {
    for (int x = 0; x < q; ++x) {
      app[x] += incoming[i][x];
    }
  }
  for (int j = 0; j < degree; ++j) {
    double* out = outgoing[j];
    std::copy(channel, channel + q, out);
    for (int i = 0; i < degree; ++i) {
      if (i != j) {
        for (int x = 0; x < q; ++x) {
          out[x] += incoming[i][x];
        }
      }
    }
    const double smallest = *std::min_element(out, out + q);
    for (int x = 0; x < q; ++x) {
      out[x] -= smallest;
    }
  }
  const double smallest = *std::min_element(app, app + q);
  for (int x = 0; x < q; ++x) {
    app[x] -= smallest;
  }
}

int SmallestRatioDecision(const double* ratios, int q) {
  int first = 0;
  int ties = 0;
  for (int x = 0; x < q; ++x) {
    if (ties == 0 || ratios[x] < ratios[first]) {
      first = x;
      ties = 1;
    } else if (ratios[x] == ratios[first]) {
      ++ties;
    }
  }
  if (ties < 2) {
    return first;
  }
  const int chosen = 1 + uniform_int(ties);
  int seen = 0;
  for (int x = first; x < q; ++x) {
    if (ratios[x] == ratios[first] && ++seen == chosen) {
      return x;
    }
  }
  return first;
}

void RecordSmallest(const double* ratios, int q, unsigned char& ties, unsigned char& first) {
  int smallest = 0;
  int count = 0;
  for (int x = 0; x < q; ++x) {
    if (count == 0 || ratios[x] < ratios[smallest]) {
      smallest = x;
      count = 1;
    } else if (ratios[x] == ratios[smallest]) {
      ++count;
    }
  }
  ties = static_cast<unsigned char>(count < 255 ? count : 255);
  first = static_cast<unsigned char>(smallest);
}

void RatiosFromLogLikelihoods(const double* log_likelihoods, int q, double* ratios) {
  double largest = -NOT_REACHED;
  for (int x = 0; x < q; ++x) {
    if (log_likelihoods[x] > largest) {
      largest = log_likelihoods[x];
    }
  }
  for (int x = 0; x < q; ++x) {
    const double ratio = largest - log_likelihoods[x];
    ratios[x] = ratio < LLR_CAP ? ratio : LLR_CAP;  // NaN and +inf take the cap
  }
  if (!(largest > -NOT_REACHED)) {
    std::fill(ratios, ratios + q, 0.0);  // no symbol possible: no evidence
  }
}
