// Extended min-sum and min-max node updates in the log domain, over a runtime
// field size, with the forward-backward chain of elementary check nodes.
#include "decoder/log_domain_updates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/random.h"
#include "decoder/log_domain_kernels.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"

namespace {

constexpr double NOT_REACHED = std::numeric_limits<double>::infinity();
// Fields up to this size keep a full product table in the workspace.
constexpr int LARGEST_TABULATED_Q = 256;

// Pairs of ratios in vector registers (GCC and Clang vector extensions).
using ratio_pair = double __attribute__((vector_size(16)));
using mask_pair = long long __attribute__((vector_size(16)));

ratio_pair LoadPair(const double* p) {
  ratio_pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A sum of v * 0 over entries v is NaN exactly when one of them is NaN or
// infinite; both take the plain scans.
bool Unordered(ratio_pair probe) {
  return !(probe[0] == 0.0 && probe[1] == 0.0);
}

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
  const std::size_t held = static_cast<std::size_t>(std::max(1, kept));
  value.assign(lists * held, 0.0);
  symbol.assign(lists * held, 0);
  count.assign(lists, 0);
  found.assign(size, 0.0);
  found_symbol.assign(size, 0);
  seen.assign(size / 64 + 1, 0);
  best.assign(size, NOT_REACHED);
  candidate_value.assign(held, 0.0);
  candidate_row.assign(held, 0);
  candidate_column.assign(held, 0);
  out_value.assign(static_cast<std::size_t>(degree) * held, 0.0);
  out_symbol.assign(static_cast<std::size_t>(degree) * held, 0);
  out_count.assign(static_cast<std::size_t>(degree), 0);
  out_fill.assign(static_cast<std::size_t>(degree), 0.0);
  out_messages.assign(static_cast<std::size_t>(degree), truncated_message{});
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

void log_check_workspace::MultiplyAll(int h, const int* x, int entries, int* out) const {
  if (product.empty()) {
    for (int k = 0; k < entries; ++k) {
      out[k] = field->Multiply(h, x[k]);
    }
    return;
  }
  const int* row = product.data() + static_cast<std::size_t>(h) * static_cast<std::size_t>(q);
  for (int k = 0; k < entries; ++k) {
    out[k] = row[x[k]];
  }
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
void InsertFrom(int position, double v, int s, double* value, int* symbol) {
  while (position > 0 && v < value[position - 1]) {
    value[position] = value[position - 1];
    symbol[position] = symbol[position - 1];
    --position;
  }
  value[position] = v;
  symbol[position] = s;
}

// The nm smallest ratios of a message, ties by symbol, by insertion. Symbols
// arrive in increasing order, so a tie never displaces.
int CutByInsertion(const double* message, int q, int nm, double* value, int* symbol) {
  for (int x = 0; x < nm; ++x) {
    InsertFrom(x, message[x], x, value, symbol);
  }
  for (int x = nm; x < q; ++x) {
    if (message[x] < value[nm - 1]) {
      InsertFrom(nm - 1, message[x], x, value, symbol);
    }
  }
  return nm;
}

// Groups whose minima bound a cut from above: at most this many entries kept.
constexpr int LARGEST_BOUNDED_CUT = 64;
// Entries screened against the bound at a time.
constexpr int SCREEN_CHUNK = 64;

// The minima of nm groups of entries (symbols x = g mod nm), pairs at a
// time for an even nm; false when an entry is NaN or infinite.
bool GroupMinima(const double* m, int q, int nm, double* minima) {
  std::copy(m, m + nm, minima);
  ratio_pair probe = {0.0, 0.0};
  int x = nm;
  if (nm % 2 == 0) {
    for (; x + nm <= q; x += nm) {
      for (int g = 0; g < nm; g += 2) {
        const ratio_pair v = LoadPair(m + x + g);
        const ratio_pair low = LoadPair(minima + g);
        const ratio_pair smaller = v < low ? v : low;
        std::memcpy(minima + g, &smaller, sizeof smaller);
        probe += v * 0.0;
      }
    }
  }
  bool usual = !Unordered(probe);
  for (int g = 0; x < q; ++x, g = g + 1 == nm ? 0 : g + 1) {
    minima[g] = m[x] < minima[g] ? m[x] : minima[g];
    usual = usual && std::isfinite(m[x]);
  }
  for (int g = 0; g < nm; ++g) {
    usual = usual && std::isfinite(minima[g]);
  }
  return usual;
}

// An upper bound of the nm-th smallest entry: the largest of the minima of nm
// disjoint groups, which are nm distinct entries. False when an entry is NaN
// or infinite.
bool CutBound(const double* message, int q, int nm, double& bound) {
  double minima[LARGEST_BOUNDED_CUT];
  if (!GroupMinima(message, q, nm, minima)) {
    return false;
  }
  bound = minima[0];
  for (int g = 1; g < nm; ++g) {
    bound = minima[g] > bound ? minima[g] : bound;
  }
  return true;
}

// The symbols x in [begin, end) whose entry is at most the bound, in order,
// written without branches; returns how many.
int Screen(const double* m, int begin, int end, double bound, int* screened) {
  int count = 0;
  for (int x = begin; x < end; ++x) {
    screened[count] = x;
    count += m[x] <= bound ? 1 : 0;
  }
  return count;
}

// Offers (v, x) to the nm smallest of the entries offered so far (in
// increasing symbol order, so a tie never displaces); returns the count held.
int Keep(double v, int x, int held, int nm, double* value, int* symbol) {
  if (held < nm) {
    InsertFrom(held, v, x, value, symbol);
    return held + 1;
  }
  if (v < value[nm - 1]) {
    InsertFrom(nm - 1, v, x, value, symbol);
  }
  return held;
}

// The nm smallest ratios of a message, ties by symbol. Every one of them is
// at most the bound, so only the entries at most the bound (screened without
// branches) go through the insertion, in increasing symbol order as before.
int CutInto(const double* message, int q, int kept, double* value, int* symbol) {
  const int nm = std::min(kept, q);
  double bound = 0.0;
  if (nm > LARGEST_BOUNDED_CUT || 2 * nm > q || !CutBound(message, q, nm, bound)) {
    return CutByInsertion(message, q, nm, value, symbol);
  }
  int held = 0;
  for (int base = 0; base < q; base += SCREEN_CHUNK) {
    int screened[SCREEN_CHUNK];
    const int count = Screen(message, base, std::min(q, base + SCREEN_CHUNK), bound, screened);
    for (int c = 0; c < count; ++c) {
      held = Keep(message[screened[c]], screened[c], held, nm, value, symbol);
    }
  }
  return nm;
}

// The combinations of two sorted lists in order of increasing ratio: row i's
// ratios grow along it and down each column, so the smallest not yet taken
// is the next cell of a row already opened, and row i + 1 opens when row i's
// first cell is taken. The candidates, one per open row, are kept in
// decreasing order, the smallest last; which of equal ones comes first does
// not matter. Combinations of ratio +inf are never taken.
struct combination_walk {
  check_rule rule;
  ratio_list a;
  ratio_list b;
  double* value;  // room for a's count of candidates
  int* row;
  int* column;
  int open = 0;

  void Push(int i, int k) {
    const double v = Combine(rule, a.value[i], b.value[k]);
    if (!(v < NOT_REACHED)) {
      return;
    }
    int position = open++;
    while (position > 0 && value[position - 1] < v) {
      value[position] = value[position - 1];
      row[position] = row[position - 1];
      column[position] = column[position - 1];
      --position;
    }
    value[position] = v;
    row[position] = i;
    column[position] = k;
  }
  // Takes the smallest candidate (open > 0) and opens the cells after it.
  void Take() {
    --open;
    const int i = row[open];
    const int k = column[open];
    if (k + 1 < *b.count) {
      Push(i, k + 1);
    }
    if (k == 0 && i + 1 < *a.count) {
      Push(i + 1, 0);
    }
  }
};

// Orders each run of equal ratios by symbol (runs are short).
void OrderTiesBySymbol(double* value, int* symbol, int count) {
  for (int k = 1; k < count; ++k) {
    const double v = value[k];
    const int s = symbol[k];
    int position = k;
    while (position > 0 && value[position - 1] == v && symbol[position - 1] > s) {
      symbol[position] = symbol[position - 1];
      --position;
    }
    symbol[position] = s;
  }
}

// One bit per symbol: the symbols an elementary check node has found.
bool TestAndSet(std::uint64_t* bits, int s) {
  std::uint64_t& word = bits[s >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (s & 63);
  const bool was = (word & bit) != 0;
  word |= bit;
  return was;
}

void Clear(std::uint64_t* bits, const int* symbols, int count) {
  for (int t = 0; t < count; ++t) {
    bits[symbols[t] >> 6] = 0;
  }
}

// The smallest combination of each symbol into `best` (+inf where none):
// b laid out by symbol in `by_symbol` (+inf where not held), each row of a
// then meets every symbol once, by the symbol of b it needs, without branches
// on the data.
template <check_rule RULE, bool MODULO>
void SmallestOfAll(ratio_list a, ratio_list b, int q, double* by_symbol, double* best) {
  std::fill(by_symbol, by_symbol + q, NOT_REACHED);
  for (int k = 0; k < *b.count; ++k) {
    by_symbol[b.symbol[k]] = b.value[k];
  }
  const int rows = *a.count;
  for (int i = 0; i < rows; ++i) {
    const double ai = a.value[i];
    const int si = a.symbol[i];
    for (int s = 0; s < q; ++s) {
      const int needed = MODULO ? (s >= si ? s - si : s - si + q) : s ^ si;
      const double bv = by_symbol[needed];
      const double v = RULE == check_rule::min_sum ? ai + bv : std::max(ai, bv);
      best[s] = v < best[s] ? v : best[s];
    }
  }
}

// The elementary check node when it keeps every symbol (nm >= q): the
// smallest combination of each symbol, and the symbols reached ordered by
// (ratio, symbol). The same lists as the ordered walk, at a few operations a
// combination instead of a step of the walk each.
void ElementaryOfAll(check_rule rule, ratio_list a, ratio_list b, log_check_workspace& work,
                     ratio_list out) {
  double* best = work.best.data();
  double* by_symbol = work.found.data();
  const int q = work.q;
  if (rule == check_rule::min_sum) {
    work.modulo ? SmallestOfAll<check_rule::min_sum, true>(a, b, q, by_symbol, best)
                : SmallestOfAll<check_rule::min_sum, false>(a, b, q, by_symbol, best);
  } else {
    work.modulo ? SmallestOfAll<check_rule::min_max, true>(a, b, q, by_symbol, best)
                : SmallestOfAll<check_rule::min_max, false>(a, b, q, by_symbol, best);
  }
  // Symbols arrive in increasing order, so a tie never moves past another.
  int reached = 0;
  for (int s = 0; s < q; ++s) {
    const double v = best[s];
    best[s] = NOT_REACHED;
    if (!(v < NOT_REACHED)) {
      continue;
    }
    InsertFrom(reached++, v, s, out.value, out.symbol);
  }
  *out.count = reached;
}

// The elementary check node: the nm best distinct symbols a + b of two lists,
// the smallest combination of each, ties by symbol. The combinations come in
// order of increasing ratio, so a symbol's first one is its best; once nm
// symbols are found, only combinations of the same ratio as the nm-th can
// still enter (by a smaller symbol), so the walk stops past that ratio.
void Elementary(check_rule rule, ratio_list a, ratio_list b, log_check_workspace& work,
                ratio_list out) {
  *out.count = 0;
  if (*a.count == 0 || *b.count == 0) {
    return;
  }
  if (work.nm >= work.q) {
    ElementaryOfAll(rule, a, b, work, out);
    return;
  }
  std::uint64_t* seen = work.seen.data();
  double* found = work.found.data();
  int* found_symbol = work.found_symbol.data();
  const bool modulo = work.modulo;
  const int nm = work.nm;
  const int q = work.q;
  combination_walk walk{rule,
                        a,
                        b,
                        work.candidate_value.data(),
                        work.candidate_row.data(),
                        work.candidate_column.data()};
  walk.Push(0, 0);
  int count = 0;
  double last = NOT_REACHED;
  while (walk.open > 0) {
    const double v = walk.value[walk.open - 1];
    if ((count >= nm && v > last) || count == q) {
      break;
    }
    const int s = FieldSum(a.symbol[walk.row[walk.open - 1]], b.symbol[walk.column[walk.open - 1]],
                           q, modulo);
    walk.Take();
    // Written in any case, kept only for a symbol not found before.
    const bool fresh = !TestAndSet(seen, s);
    found[count] = v;
    found_symbol[count] = s;
    count += fresh ? 1 : 0;
    last = fresh ? v : last;
  }
  Clear(seen, found_symbol, count);
  OrderTiesBySymbol(found, found_symbol, count);
  *out.count = std::min(count, nm);
  std::copy(found, found + *out.count, out.value);
  std::copy(found_symbol, found_symbol + *out.count, out.symbol);
}

// The cut message of x_j from the held sums s = h_j x_j (x_j = h_j^-1 (-s)).
void WriteOutgoing(const log_check_parameters& p, int label, const double* value, const int* symbol,
                   int count, const log_check_workspace& work, const truncated_message& out) {
  double largest = 0.0;
  const int inverse = work.field->inverse()[label].val;
  for (int k = 0; k < count; ++k) {
    const double held = std::max(0.0, value[k] - p.correction);
    largest = std::max(largest, held);
    out.value[k] = held;
  }
  if (work.product.empty()) {
    for (int k = 0; k < count; ++k) {
      out.symbol[k] = work.field->Multiply(inverse, work.negative[symbol[k]]);
    }
  } else {
    const int* row = work.product.data() + static_cast<std::size_t>(inverse) * work.q;
    for (int k = 0; k < count; ++k) {
      out.symbol[k] = row[work.negative[symbol[k]]];
    }
  }
  *out.count = count;
  *out.fill = p.rule == check_rule::min_sum ? largest + p.fill_offset : largest;
}

void CopyList(ratio_list from, ratio_list to) {
  std::copy(from.value, from.value + *from.count, to.value);
  std::copy(from.symbol, from.symbol + *from.count, to.symbol);
  *to.count = *from.count;
}

// The forward-backward chain over the inputs already in `lists`.
void CheckChain(const log_check_parameters& p, int degree, const int* labels,
                const truncated_message* outgoing, log_check_workspace& work,
                const check_lists& lists) {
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

void WriteDegreeOne(const log_check_parameters& p, int label, const log_check_workspace& work,
                    const truncated_message& out) {
  const double zero = 0.0;
  const int symbol_zero = 0;
  WriteOutgoing(p, label, &zero, &symbol_zero, 1, work, out);
}

check_lists ListsOf(log_check_workspace& work, int degree) {
  return {work.value.data(), work.symbol.data(), work.count.data(), work.nm, degree};
}

}  // namespace

void LogCheckNodeLists(const log_check_parameters& p, int degree, const truncated_message* incoming,
                       const int* labels, const truncated_message* outgoing,
                       log_check_workspace& work) {
  if (degree == 1) {
    WriteDegreeOne(p, labels[0], work, outgoing[0]);
    return;
  }
  const check_lists lists = ListsOf(work, degree);
  for (int i = 0; i < degree; ++i) {
    const ratio_list in = lists.Input(i);
    const int held = *incoming[i].count;
    std::copy(incoming[i].value, incoming[i].value + held, in.value);
    work.MultiplyAll(labels[i], incoming[i].symbol, held, in.symbol);
    *in.count = held;
  }
  CheckChain(p, degree, labels, outgoing, work, lists);
}

void CutMessage(const double* ratios, int q, int nm, const truncated_message& out) {
  *out.count = CutInto(ratios, q, nm, out.value, out.symbol);
}

void ExpandMessage(const truncated_message& in, int q, double* out) {
  std::fill(out, out + q, *in.fill);
  for (int k = 0; k < *in.count; ++k) {
    out[in.symbol[k]] = in.value[k];
  }
}

void LogCheckNodeUpdate(const log_check_parameters& p, int q, int degree,
                        const double* const* incoming, const int* labels, double* const* outgoing,
                        log_check_workspace& work) {
  (void)q;  // the workspace's field
  const std::size_t nm = static_cast<std::size_t>(work.nm);
  for (int j = 0; j < degree; ++j) {
    work.out_messages[j] = {work.out_value.data() + j * nm, work.out_symbol.data() + j * nm,
                            work.out_count.data() + j, work.out_fill.data() + j};
  }
  if (degree == 1) {
    WriteDegreeOne(p, labels[0], work, work.out_messages[0]);
  } else {
    const check_lists lists = ListsOf(work, degree);
    for (int i = 0; i < degree; ++i) {
      const ratio_list in = lists.Input(i);
      *in.count = CutInto(incoming[i], work.q, work.nm, in.value, in.symbol);
      work.MultiplyAll(labels[i], in.symbol, *in.count, in.symbol);
    }
    CheckChain(p, degree, labels, work.out_messages.data(), work, lists);
  }
  for (int j = 0; j < degree; ++j) {
    ExpandMessage(work.out_messages[j], work.q, outgoing[j]);
  }
}

namespace {

// The smallest entry of a scan in index order, and whether an entry is NaN.
// Without NaN the minimum does not depend on the order (the sign of a zero
// aside, which no comparison sees), so two pairs of independent minima give
// it; a NaN entry takes the scan itself.
double Smallest(const double* m, int q, bool& has_nan) {
  double smallest = m[0];
  int x = 0;
  if (q >= 4) {
    ratio_pair low = LoadPair(m);
    ratio_pair high = LoadPair(m + 2);
    ratio_pair probe = {0.0, 0.0};
    for (; x + 4 <= q; x += 4) {
      const ratio_pair u = LoadPair(m + x);
      const ratio_pair w = LoadPair(m + x + 2);
      low = u < low ? u : low;
      high = w < high ? w : high;
      probe += u * 0.0 + w * 0.0;
    }
    const ratio_pair both = high < low ? high : low;
    smallest = both[1] < both[0] ? both[1] : both[0];
    has_nan = Unordered(probe);
  } else {
    has_nan = false;
  }
  for (; x < q; ++x) {
    smallest = m[x] < smallest ? m[x] : smallest;
    has_nan = has_nan || m[x] != m[x];
  }
  if (has_nan) {
    smallest = m[0];
    for (x = 1; x < q; ++x) {
      smallest = m[x] < smallest ? m[x] : smallest;
    }
  }
  return smallest;
}

// How many entries are 0.
int ZeroCount(const double* m, int q) {
  mask_pair zeros = {0, 0};
  int x = 0;
  for (; x + 2 <= q; x += 2) {
    zeros -= LoadPair(m + x) == 0.0;
  }
  long long count = zeros[0] + zeros[1];
  for (; x < q; ++x) {
    count += m[x] == 0.0 ? 1 : 0;
  }
  return static_cast<int>(count);
}

void Accumulate(const double* from, int q, double* to) {
  for (int x = 0; x < q; ++x) {
    to[x] += from[x];
  }
}

// Subtracts the smallest entry; with `record`, notes the decision's first
// pass as RecordSmallest would on the result.
void SubtractSmallest(double* m, int q, smallest_record* record) {
  bool has_nan = false;
  const double smallest = Smallest(m, q, has_nan);
  for (int x = 0; x < q; ++x) {
    m[x] -= smallest;
  }
  if (record == nullptr) {
    return;
  }
  if (has_nan || !std::isfinite(smallest)) {
    RecordSmallest(m, q, record->ties, record->first);
    return;
  }
  // Every entry minus a finite smallest is 0 exactly where it equals the
  // smallest and positive elsewhere.
  const int ties = ZeroCount(m, q);
  int first = 0;
  while (m[first] != 0.0) {
    ++first;
  }
  record->ties = static_cast<symbol_value>(ties);
  record->first = static_cast<symbol_value>(first);
}

}  // namespace

namespace {

// to = from + add, entry by entry.
void AddInto(const double* from, const double* add, int q, double* to) {
  for (int x = 0; x < q; ++x) {
    to[x] = from[x] + add[x];
  }
}

// Outgoing j is ((channel + in_0) + ... + in_(j-1)) + in_(j+1) + ..., app
// the sum over every incoming message: the prefix sums are shared, the order
// of every addition kept; nothing subtracted yet.
void VariableSums(int q, int degree, const double* channel, const double* const* incoming,
                  double* const* outgoing, double* app) {
  const double* prefix = channel;
  for (int j = 0; j < degree; ++j) {
    if (j == 0) {
      std::copy(prefix, prefix + q, outgoing[j]);
    } else {
      AddInto(prefix, incoming[j - 1], q, outgoing[j]);
    }
    prefix = outgoing[j];
  }
  if (degree > 0) {
    AddInto(prefix, incoming[degree - 1], q, app);
  } else {
    std::copy(prefix, prefix + q, app);
  }
  for (int j = 0; j < degree; ++j) {
    for (int i = j + 1; i < degree; ++i) {
      Accumulate(incoming[i], q, outgoing[j]);
    }
  }
}

// VariableSums for the outgoing messages that `wanted` names and, with
// `with_app`, the a-posteriori one: the prefixes as far as those need them.
void SomeVariableSums(int q, int degree, const double* channel, const double* const* incoming,
                      const bool* wanted, bool with_app, double* const* outgoing, double* app) {
  int top = with_app ? degree : -1;
  for (int j = 0; j < degree; ++j) {
    top = wanted[j] ? std::max(top, j) : top;
  }
  const double* prefix = channel;
  for (int j = 0; j < degree && j <= top; ++j) {
    if (j > 0) {
      AddInto(prefix, incoming[j - 1], q, outgoing[j]);
      prefix = outgoing[j];
    } else if (wanted[0]) {
      std::copy(prefix, prefix + q, outgoing[0]);
      prefix = outgoing[0];
    }
  }
  if (with_app) {
    if (degree > 0) {
      AddInto(prefix, incoming[degree - 1], q, app);
    } else {
      std::copy(prefix, prefix + q, app);
    }
  }
  for (int j = 0; j < degree; ++j) {
    if (wanted[j]) {
      for (int i = j + 1; i < degree; ++i) {
        Accumulate(incoming[i], q, outgoing[j]);
      }
    }
  }
}

void SubtractAndCutPlain(double* m, int q, double smallest, double bound, int nm, double* value,
                         int* symbol, int& ties, int& first);

// SubtractSmallest and CutMessage in two passes: the smallest entry is the
// smallest group minimum, and the group minima less it are nm distinct
// entries of the result, so the largest of them bounds the cut; the entries
// within the bound, screened while the smallest is subtracted, hold the cut
// and every 0 (the ties of the decision).
void SubtractAndCut(double* m, int q, int kept, smallest_record& record,
                    const truncated_message& out, log_variable_workspace& work) {
  const int nm = std::min(kept, q);
  double minima[LARGEST_BOUNDED_CUT];
  const bool vector_minima = work.avx512 && nm % 8 == 0;
  if (nm > LARGEST_BOUNDED_CUT || 2 * nm > q ||
      !(vector_minima ? GroupMinimaAvx512(m, q, nm, minima) : GroupMinima(m, q, nm, minima))) {
    SubtractSmallest(m, q, &record);
    CutMessage(m, q, kept, out);
    return;
  }
  double smallest = minima[0];
  for (int g = 1; g < nm; ++g) {
    smallest = minima[g] < smallest ? minima[g] : smallest;
  }
  double bound = 0.0;
  for (int g = 0; g < nm; ++g) {
    bound = std::max(bound, minima[g] - smallest);
  }
  double value[LARGEST_BOUNDED_CUT];
  int symbol[LARGEST_BOUNDED_CUT];
  int ties = 0;
  int first = 0;
  if (work.avx512) {
    SubtractAndCutAvx512(m, q, smallest, bound, nm, value, symbol, ties, first,
                         work.candidate_value.data(), work.candidate_symbol.data());
  } else {
    SubtractAndCutPlain(m, q, smallest, bound, nm, value, symbol, ties, first);
  }
  // The cut is ordered in a local list, which stays in cache, and then copied
  // to the message, which may not be.
  std::copy(value, value + nm, out.value);
  std::copy(symbol, symbol + nm, out.symbol);
  *out.count = nm;
  record.ties = static_cast<symbol_value>(ties);
  record.first = static_cast<symbol_value>(first);
}

// The plain code of SubtractAndCutAvx512.
void SubtractAndCutPlain(double* m, int q, double smallest, double bound, int nm, double* value,
                         int* symbol, int& ties, int& first) {
  for (int x = 0; x < q; ++x) {
    m[x] -= smallest;
  }
  int held = 0;
  ties = 0;
  first = 0;
  for (int base = 0; base < q; base += SCREEN_CHUNK) {
    int screened[SCREEN_CHUNK];
    const int count = Screen(m, base, std::min(q, base + SCREEN_CHUNK), bound, screened);
    for (int c = 0; c < count; ++c) {
      const int x = screened[c];
      if (m[x] == 0.0) {
        first = ties++ == 0 ? x : first;
      }
      held = Keep(m[x], x, held, nm, value, symbol);
    }
  }
}

}  // namespace

void LogVariableNodeUpdate(int q, int degree, const double* channel, const double* const* incoming,
                           double* const* outgoing, double* app, smallest_record* records) {
  VariableSums(q, degree, channel, incoming, outgoing, app);
  for (int j = 0; j < degree; ++j) {
    SubtractSmallest(outgoing[j], q, records != nullptr ? records + j : nullptr);
  }
  SubtractSmallest(app, q, records != nullptr ? records + degree : nullptr);
}

void log_variable_workspace::Reserve(int field_size, int largest_degree, bool portable) {
  avx512 = !portable && LogKernelsAvx512Available();
  const std::size_t q = static_cast<std::size_t>(std::max(1, field_size));
  const std::size_t degree = static_cast<std::size_t>(std::max(1, largest_degree));
  storage.assign(2 * degree * q, 0.0);
  app.assign(q, 0.0);
  candidate_value.assign(q, 0.0);
  candidate_symbol.assign(q, 0);
  expanded.assign(degree, nullptr);
  sources.assign(degree, nullptr);
  outgoing.assign(degree, nullptr);
  for (std::size_t j = 0; j < degree; ++j) {
    expanded[j] = storage.data() + j * q;
    outgoing[j] = storage.data() + (degree + j) * q;
  }
}

void LogVariableNodeLists(int q, int nm, int degree, const double* channel,
                          const truncated_message* incoming, const truncated_message* outgoing,
                          smallest_record* records, log_variable_workspace& work) {
  LogVariableNodeVisit(q, nm, degree, channel, incoming, variable_visit{}, outgoing, records, work);
}

void LogVariableNodeVisit(int q, int nm, int degree, const double* channel,
                          const truncated_message* incoming, const variable_visit& visit,
                          const truncated_message* outgoing, smallest_record* records,
                          log_variable_workspace& work) {
  for (int i = 0; i < degree; ++i) {
    const double* given = visit.full != nullptr ? visit.full[i] : nullptr;
    if (given == nullptr) {
      ExpandMessage(incoming[i], q, work.expanded[i]);
      given = work.expanded[i];
    }
    work.sources[i] = given;
  }
  // With the a-posteriori message, every prefix is wanted: the full sums.
  if (visit.wanted != nullptr && !visit.app) {
    SomeVariableSums(q, degree, channel, work.sources.data(), visit.wanted, visit.app,
                     work.outgoing.data(), work.App());
  } else if (work.avx512 && degree > 0) {
    VariableSumsAvx512(q, degree, channel, work.sources.data(), work.outgoing.data(), work.App());
  } else {
    VariableSums(q, degree, channel, work.sources.data(), work.outgoing.data(), work.App());
  }
  for (int j = 0; j < degree; ++j) {
    if (visit.wanted == nullptr || visit.wanted[j]) {
      SubtractAndCut(work.Outgoing(j), q, nm, records[j], outgoing[j], work);
    }
  }
  if (!visit.app) {
    return;
  }
  int ties = 0;
  int first = 0;
  if (work.avx512 && SubtractSmallestAvx512(work.App(), q, ties, first)) {
    records[degree].ties = static_cast<symbol_value>(ties);
    records[degree].first = static_cast<symbol_value>(first);
  } else {
    SubtractSmallest(work.App(), q, records + degree);
  }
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
