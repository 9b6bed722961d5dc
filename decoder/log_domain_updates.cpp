// Extended min-sum and min-max node updates in the log domain, over a runtime
// field size, with the forward-backward chain of elementary check nodes.
#include "decoder/log_domain_updates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/random.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"

namespace {

constexpr double NOT_REACHED = std::numeric_limits<double>::infinity();
// Fields up to this size keep a full product table in the workspace.
constexpr int LARGEST_TABULATED_Q = 256;

// A list of at most nm (ratio, symbol) pairs, smallest ratio first.
struct ratio_list {
  double* value;
  int* symbol;
  int* count;
};

// a + b in the field; `modulo` is the field's mode, read once by the caller.
int FieldSum(int a, int b, int q, bool modulo) {
  return modulo ? (a + b) % q : a ^ b;
}

double Combine(check_rule rule, double a, double b) {
  return rule == check_rule::min_sum ? a + b : std::max(a, b);
}

}  // namespace

void log_check_workspace::Reserve(int field_size, int kept, int largest_degree) {
  Reserve(galois_field::Current(field_size), kept, largest_degree);
}

void log_check_workspace::Reserve(const galois_field& f, int kept, int largest_degree) {
  const int field_size = f.q();
  field = &f;
  modulo = f.modulo_mode();
  const int degree = std::max(1, largest_degree);
  const std::size_t lists = 3 * static_cast<std::size_t>(degree);
  const std::size_t size = static_cast<std::size_t>(std::max(1, field_size));
  value.assign(lists * static_cast<std::size_t>(kept), 0.0);
  symbol.assign(lists * static_cast<std::size_t>(kept), 0);
  count.assign(lists, 0);
  best.assign(size, NOT_REACHED);
  touched.assign(size, 0);
  negative.assign(size, 0);
  for (int s = 0; s < field_size; ++s) {
    negative[s] = f.Negate(s);
  }
  product.clear();
  if (field_size <= LARGEST_TABULATED_Q) {
    product.assign(size * size, 0);
    for (int h = 1; h < field_size; ++h) {
      for (int x = 1; x < field_size; ++x) {
        product[static_cast<std::size_t>(h) * size + x] = f.Multiply(h, x);
      }
    }
  }
  q = field_size;
  nm = kept;
}

int log_check_workspace::Product(int h, int x) const {
  if (!product.empty()) {
    return product[static_cast<std::size_t>(h) * static_cast<std::size_t>(q) + x];
  }
  return field->Multiply(h, x);
}

namespace {

// The scratch lists of one check node: inputs, forward and backward.
struct check_lists {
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

// Moves (v, s) down from `position` past the entries of larger ratio; equal
// ratios stay before it, as symbols arrive in increasing order.
void InsertFrom(int position, double v, int s, ratio_list out) {
  while (position > 0 && v < out.value[position - 1]) {
    out.value[position] = out.value[position - 1];
    out.symbol[position] = out.symbol[position - 1];
    --position;
  }
  out.value[position] = v;
  out.symbol[position] = s;
}

// The nm smallest ratios of a message (ties by symbol), re-indexed by
// label * x. Symbols arrive in increasing order, so a tie never displaces.
void CutInput(const double* message, int label, const log_check_workspace& work, ratio_list out) {
  const int nm = std::min(work.nm, work.q);
  for (int x = 0; x < nm; ++x) {
    InsertFrom(x, message[x], x, out);
  }
  const double* kept = out.value;
  for (int x = nm; x < work.q; ++x) {
    if (message[x] < kept[nm - 1]) {
      InsertFrom(nm - 1, message[x], x, out);
    }
  }
  *out.count = nm;
  for (int k = 0; k < nm; ++k) {
    out.symbol[k] = work.Product(label, out.symbol[k]);
  }
}

// Inserts (v, s) into a list sorted by (ratio, symbol) of at most nm
// entries, dropping the last when full; most candidates are refused by one
// comparison.
void Offer(double v, int s, int nm, ratio_list out) {
  int& count = *out.count;
  auto before = [&](int k) { return v < out.value[k] || (v == out.value[k] && s < out.symbol[k]); };
  if (count == nm && !before(nm - 1)) {
    return;
  }
  int position = count < nm ? count++ : nm - 1;
  while (position > 0 && before(position - 1)) {
    out.value[position] = out.value[position - 1];
    out.symbol[position] = out.symbol[position - 1];
    --position;
  }
  out.value[position] = v;
  out.symbol[position] = s;
}

// The smallest combination seen per symbol, and the symbols seen.
struct symbol_bests {
  double* best;  // q entries, +inf where not seen
  int* touched;
  int touched_count = 0;
  int q;
  bool modulo;

  void See(double v, int s) {
    if (v < best[s]) {
      if (best[s] == NOT_REACHED) {
        touched[touched_count++] = s;
      }
      best[s] = v;
    }
  }
};

// A ratio that nm distinct symbols reach: walks row 0 and column 0 of the
// combinations together in increasing order (both grow) until nm symbols are
// seen; +inf when they hold fewer.
double ReachBound(check_rule rule, ratio_list a, ratio_list b, int nm, symbol_bests& bests) {
  int row = 0;
  int column = 0;
  while (row < *a.count || column < *b.count) {
    const bool take_row =
        column >= *b.count || (row < *a.count && Combine(rule, a.value[row], b.value[0]) <=
                                                     Combine(rule, a.value[0], b.value[column]));
    const int i = take_row ? row++ : 0;
    const int k = take_row ? 0 : column++;
    const double v = Combine(rule, a.value[i], b.value[k]);
    bests.See(v, FieldSum(a.symbol[i], b.symbol[k], bests.q, bests.modulo));
    if (bests.touched_count >= nm) {
      return v;
    }
  }
  return NOT_REACHED;
}

// The elementary check node: the nm best distinct symbols a + b of two lists,
// the smallest combination of each, ties by symbol. Both lists are sorted, so
// a combination's ratio grows along each row and column; no combination
// above a ratio that nm distinct symbols reach can enter the nm best, nor
// lower the best of a symbol it reaches, so skipping those leaves the result
// exact.
void Elementary(check_rule rule, ratio_list a, ratio_list b, log_check_workspace& work,
                ratio_list out) {
  symbol_bests bests{work.best.data(), work.touched.data(), 0, work.q, work.modulo};
  const double bound = ReachBound(rule, a, b, work.nm, bests);
  for (int i = 0; i < *a.count && Combine(rule, a.value[i], b.value[0]) <= bound; ++i) {
    const double ai = a.value[i];
    const int si = a.symbol[i];
    for (int k = 0; k < *b.count; ++k) {
      const double v = Combine(rule, ai, b.value[k]);
      if (v > bound) {
        break;
      }
      bests.See(v, FieldSum(si, b.symbol[k], bests.q, bests.modulo));
    }
  }
  *out.count = 0;
  for (int k = 0; k < bests.touched_count; ++k) {
    const int s = bests.touched[k];
    Offer(bests.best[s], s, work.nm, out);
    bests.best[s] = NOT_REACHED;
  }
}

// The full message of x_j from the held sums s = h_j x_j (x_j = h_j^-1 (-s)).
void WriteOutgoing(const log_check_parameters& p, int label, const double* value, const int* symbol,
                   int count, const log_check_workspace& work, double* out) {
  double largest = 0.0;
  for (int k = 0; k < count; ++k) {
    largest = std::max(largest, std::max(0.0, value[k] - p.correction));
  }
  const double fill = p.rule == check_rule::min_sum ? largest + p.fill_offset : largest;
  std::fill(out, out + work.q, fill);
  const int inverse = work.field->inverse()[label].val;
  for (int k = 0; k < count; ++k) {
    const int x = work.Product(inverse, work.negative[symbol[k]]);
    out[x] = std::max(0.0, value[k] - p.correction);
  }
}

void CopyList(ratio_list from, ratio_list to) {
  std::copy(from.value, from.value + *from.count, to.value);
  std::copy(from.symbol, from.symbol + *from.count, to.symbol);
  *to.count = *from.count;
}

}  // namespace

void LogCheckNodeUpdate(const log_check_parameters& p, int q, int degree,
                        const double* const* incoming, const int* labels, double* const* outgoing,
                        log_check_workspace& work) {
  (void)q;  // the workspace's field
  const check_lists lists{work.value.data(), work.symbol.data(), work.count.data(), work.nm,
                          degree};
  if (degree == 1) {
    const double zero = 0.0;
    const int symbol_zero = 0;
    WriteOutgoing(p, labels[0], &zero, &symbol_zero, 1, work, outgoing[0]);
    return;
  }
  for (int i = 0; i < degree; ++i) {
    CutInput(incoming[i], labels[i], work, lists.Input(i));
  }
  CopyList(lists.Input(0), lists.Forward(0));
  for (int i = 1; i < degree - 1; ++i) {
    Elementary(p.rule, lists.Forward(i - 1), lists.Input(i), work, lists.Forward(i));
  }
  CopyList(lists.Input(degree - 1), lists.Backward(degree - 1));
  for (int i = degree - 2; i >= 1; --i) {
    Elementary(p.rule, lists.Input(i), lists.Backward(i + 1), work, lists.Backward(i));
  }
  for (int j = 0; j < degree; ++j) {
    ratio_list others = lists.Input(j);  // overwritten: input j is no longer needed
    if (j == 0) {
      others = lists.Backward(1);
    } else if (j == degree - 1) {
      others = lists.Forward(degree - 2);
    } else {
      Elementary(p.rule, lists.Forward(j - 1), lists.Backward(j + 1), work, others);
    }
    WriteOutgoing(p, labels[j], others.value, others.symbol, *others.count, work, outgoing[j]);
  }
}

namespace {

double Smallest(const double* m, int q) {
  double smallest = m[0];
  for (int x = 1; x < q; ++x) {
    smallest = m[x] < smallest ? m[x] : smallest;
  }
  return smallest;
}

void Accumulate(const double* from, int q, double* to) {
  for (int x = 0; x < q; ++x) {
    to[x] += from[x];
  }
}

// Subtracts the smallest entry; with `record`, notes the decision's first
// pass as RecordSmallest would on the result.
void SubtractSmallest(double* m, int q, smallest_record* record) {
  const double smallest = Smallest(m, q);
  if (record == nullptr || !std::isfinite(smallest)) {
    for (int x = 0; x < q; ++x) {
      m[x] -= smallest;
    }
    if (record != nullptr) {
      RecordSmallest(m, q, record->ties, record->first);
    }
    return;
  }
  // Every entry minus a finite smallest is 0 exactly where it equals the
  // smallest and positive elsewhere; a NaN entry needs the full pass.
  int ties = 0;
  int first = q;
  bool has_nan = false;
  for (int x = 0; x < q; ++x) {
    const double r = m[x] - smallest;
    m[x] = r;
    has_nan = has_nan || r != r;
    if (r == 0.0) {
      first = ties == 0 ? x : first;
      ++ties;
    }
  }
  if (has_nan) {
    RecordSmallest(m, q, record->ties, record->first);
    return;
  }
  record->ties = static_cast<symbol_value>(ties);
  record->first = static_cast<symbol_value>(first);
}

}  // namespace

// Outgoing j is ((channel + in_0) + ... + in_(j-1)) + in_(j+1) + ...: the
// prefix sums are shared, the order of every addition kept.
void LogVariableNodeUpdate(int q, int degree, const double* channel, const double* const* incoming,
                           double* const* outgoing, double* app, smallest_record* records) {
  const double* prefix = channel;
  for (int j = 0; j < degree; ++j) {
    std::copy(prefix, prefix + q, outgoing[j]);
    if (j > 0) {
      Accumulate(incoming[j - 1], q, outgoing[j]);
    }
    prefix = outgoing[j];
  }
  std::copy(prefix, prefix + q, app);
  if (degree > 0) {
    Accumulate(incoming[degree - 1], q, app);
  }
  for (int j = 0; j < degree; ++j) {
    for (int i = j + 1; i < degree; ++i) {
      Accumulate(incoming[i], q, outgoing[j]);
    }
    SubtractSmallest(outgoing[j], q, records != nullptr ? records + j : nullptr);
  }
  SubtractSmallest(app, q, records != nullptr ? records + degree : nullptr);
}

int SmallestRatioDecision(const double* ratios, int q) {
  return SmallestRatioDecision(ratios, q, ProcessRandomSource());
}

int SmallestRatioDecision(const double* ratios, int q, random_source& tie_source) {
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
  const int chosen = 1 + tie_source.UniformInt(ties);
  int seen = 0;
  for (int x = first; x < q; ++x) {
    if (ratios[x] == ratios[first] && ++seen == chosen) {
      return x;
    }
  }
  return first;
}

void RecordSmallest(const double* ratios, int q, symbol_value& ties, symbol_value& first) {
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
  ties = static_cast<symbol_value>(count);
  first = static_cast<symbol_value>(smallest);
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
