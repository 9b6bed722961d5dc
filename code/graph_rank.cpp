// Rank over GF(q) by peeling with parameters set aside, then dense elimination
// of the leftover rows over the parameters.
#include "code/graph_rank.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "code/degree_buckets.h"
#include "common/fatal.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"

namespace {

using element = symbol_value;

// Sum and product tables of a field, so that the dense part works on
// small integers; in characteristic 2 the sum is an exclusive-or, and only the
// other fields keep a sum table.
struct field_tables {
  int q = 0;
  bool exclusive_or = false;
  std::vector<element> sums;      // q * q, empty when exclusive_or
  std::vector<element> products;  // q * q
  std::vector<element> negative;
  std::vector<element> inverse;

  explicit field_tables(const galois_field& field)
      : q(field.q()), exclusive_or(!field.modulo_mode() || field.q() == 2) {
    const std::size_t size = static_cast<std::size_t>(q < 0 ? 0 : q);
    AllocateOrFail(products, size * size);
    AllocateOrFail(negative, size);
    AllocateOrFail(inverse, size);
    if (!exclusive_or) {
      AllocateOrFail(sums, size * size);
    }
    for (int a = 0; a < q; ++a) {
      negative[a] = static_cast<element>(field.Negate(a));
      inverse[a] = static_cast<element>(a == 0 ? 0 : field.inverse()[a].val);
      for (int b = 0; b < q; ++b) {
        if (!exclusive_or) {
          sums[a * size + b] = static_cast<element>(field.Add(a, b));
        }
        products[a * size + b] = static_cast<element>(field.Multiply(a, b));
      }
    }
  }

  element Sum(element a, element b) const {
    return exclusive_or ? static_cast<element>(a ^ b) : sums[a * static_cast<std::size_t>(q) + b];
  }
  // Row a of the product table: entry b is a * b.
  const element* ProductRow(element a) const {
    return products.data() + a * static_cast<std::size_t>(q);
  }

  // target += factor * source over `count` entries.
  void AddMultiple(element* target, const element* source, element factor, int count) const {
    if (factor == 0) {
      return;
    }
    const element* times = ProductRow(factor);
    if (exclusive_or) {
      for (int i = 0; i < count; ++i) {
        target[i] = static_cast<element>(target[i] ^ times[source[i]]);
      }
    } else {
      for (int i = 0; i < count; ++i) {
        target[i] = Sum(target[i], times[source[i]]);
      }
    }
  }
};

// The sum of a[i] * b[i] over `count` entries.
element Dot(const field_tables& field, const element* a, const element* b, int count) {
  element total = 0;
  for (int i = 0; i < count; ++i) {
    const element term = field.ProductRow(a[i])[b[i]];
    total = field.Sum(total, term);
  }
  return total;
}

// The matrix by rows, entries at one place added up and zeros dropped, with
// at least as many rows as columns (the transpose otherwise: same rank).
struct row_matrix {
  int rows = 0;
  int columns = 0;
  std::vector<int> start;  // rows + 1
  std::vector<int> column;
  std::vector<element> value;
};

// A matrix that cannot be eliminated over the field of q elements ends the
// process.
void CheckEntries(int rows, int columns, std::span<const matrix_entry> entries, int q) {
  if (rows < 0 || columns < 0 || q < 2) {
    Fail("SparseRank: no field or a negative size\n");
  }
  for (const matrix_entry& e : entries) {
    if (e.row < 0 || e.row >= rows || e.column < 0 || e.column >= columns || e.value < 0 ||
        e.value >= q) {
      Fail("SparseRank: entry (", e.row, ", ", e.column, ") = ", e.value,
           " outside the matrix or the field\n");
    }
  }
}

row_matrix MergedRows(int rows, int columns, std::span<const matrix_entry> entries,
                      const field_tables& field) {
  const bool transpose = rows < columns;
  row_matrix m;
  m.rows = transpose ? columns : rows;
  m.columns = transpose ? rows : columns;
  std::vector<int> order;
  std::vector<int> fill;
  AllocateOrFail(m.start, static_cast<std::size_t>(m.rows) + 1);
  AllocateOrFail(order, entries.size());
  for (const matrix_entry& e : entries) {
    ++m.start[(transpose ? e.column : e.row) + 1];
  }
  for (int r = 0; r < m.rows; ++r) {
    m.start[r + 1] += m.start[r];
  }
  AllocateOrFail(fill, static_cast<std::size_t>(m.rows));
  std::copy(m.start.begin(), m.start.end() - 1, fill.begin());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    order[fill[transpose ? entries[i].column : entries[i].row]++] = static_cast<int>(i);
  }
  auto column_of = [&](int i) { return transpose ? entries[i].row : entries[i].column; };
  AllocateOrFail(m.column, entries.size());
  AllocateOrFail(m.value, entries.size());
  int kept = 0;
  for (int r = 0; r < m.rows; ++r) {
    const int first = m.start[r];
    const int end = m.start[r + 1];
    std::sort(order.begin() + first, order.begin() + end,
              [&](int a, int b) { return column_of(a) < column_of(b); });
    m.start[r] = kept;
    for (int p = first; p < end;) {
      const int c = column_of(order[p]);
      element sum = 0;
      for (; p < end && column_of(order[p]) == c; ++p) {
        sum = field.Sum(sum, static_cast<element>(entries[order[p]].value));
      }
      if (sum != 0) {
        m.column[kept] = c;
        m.value[kept] = sum;
        ++kept;
      }
    }
  }
  m.start[m.rows] = kept;
  return m;
}

enum class unknown_state : unsigned char { open, fixed, parameter };

// The peeling: which row fixes which unknown, in order, and which unknowns
// are parameters. A row's open unknowns only ever drop, so this part needs
// the pattern of the matrix alone.
class peeling {
 public:
  explicit peeling(const row_matrix& m) : m_(m) {
    BuildColumns();
    AllocateOrFail(open_in_row_, m.rows);
    AllocateOrFail(row_used_, m.rows);
    AllocateOrFail(state_, m.columns);
    AllocateOrFail(ready_, m.rows);
  }

  void Run() {
    int largest = 2;
    for (int r = 0; r < m_.rows; ++r) {
      open_in_row_[r] = m_.start[r + 1] - m_.start[r];
      largest = std::max(largest, open_in_row_[r]);
    }
    degree_buckets buckets(m_.rows, largest);
    buckets_ = &buckets;
    for (int r = 0; r < m_.rows; ++r) {
      Place(r);
    }
    for (;;) {
      FixReadyRows();
      const int row = buckets.Lowest();
      if (row < 0) {
        break;
      }
      SetAside(MostSharedOpenUnknown(row));
    }
    buckets_ = nullptr;
  }

  // (unknown, row) in the order in which the rows fixed them.
  const std::vector<std::pair<int, int>>& Fixed() const { return fixed_; }
  const std::vector<int>& Parameters() const { return parameters_; }
  bool RowUsed(int r) const { return row_used_[r] != 0; }
  unknown_state State(int c) const { return state_[c]; }

 private:
  void BuildColumns() {
    AllocateOrFail(column_start_, static_cast<std::size_t>(m_.columns) + 1);
    AllocateOrFail(column_row_, m_.column.size());
    AllocateOrFail(shared_, m_.columns);
    for (std::size_t p = 0; p < m_.column.size(); ++p) {
      ++column_start_[m_.column[p] + 1];
    }
    for (int c = 0; c < m_.columns; ++c) {
      shared_[c] = column_start_[c + 1];
      column_start_[c + 1] += column_start_[c];
    }
    std::vector<int> fill;
    AllocateOrFail(fill, static_cast<std::size_t>(m_.columns));
    std::copy(column_start_.begin(), column_start_.end() - 1, fill.begin());
    for (int r = 0; r < m_.rows; ++r) {
      for (int p = m_.start[r]; p < m_.start[r + 1]; ++p) {
        column_row_[fill[m_.column[p]]++] = r;
      }
    }
  }

  // A row with one open unknown waits to fix it; with more, it is bucketed.
  // A row becomes ready once at most (its count only drops), so ready_ has
  // room for every row.
  void Place(int r) {
    if (open_in_row_[r] == 1) {
      ready_[ready_count_++] = r;
    } else if (open_in_row_[r] >= 2) {
      buckets_->Insert(r, open_in_row_[r]);
    }
  }

  // Unknown c is no longer open: every unused row holding it has one fewer.
  void Close(int c) {
    for (int p = column_start_[c]; p < column_start_[c + 1]; ++p) {
      const int r = column_row_[p];
      if (row_used_[r] != 0) {
        continue;
      }
      if (open_in_row_[r] >= 2) {
        buckets_->Remove(r, open_in_row_[r]);
      }
      --open_in_row_[r];
      Place(r);
    }
  }

  void FixReadyRows() {
    while (next_ready_ < ready_count_) {
      const int r = ready_[next_ready_++];
      if (row_used_[r] != 0 || open_in_row_[r] != 1) {
        continue;
      }
      int unknown = -1;
      for (int p = m_.start[r]; p < m_.start[r + 1]; ++p) {
        --shared_[m_.column[p]];
        if (state_[m_.column[p]] == unknown_state::open) {
          unknown = m_.column[p];
        }
      }
      row_used_[r] = 1;
      state_[unknown] = unknown_state::fixed;
      fixed_.emplace_back(unknown, r);
      Close(unknown);
    }
  }

  // The open unknown of row r that the most unused rows share.
  int MostSharedOpenUnknown(int r) const {
    int best = -1;
    for (int p = m_.start[r]; p < m_.start[r + 1]; ++p) {
      const int c = m_.column[p];
      if (state_[c] == unknown_state::open && (best < 0 || shared_[c] > shared_[best])) {
        best = c;
      }
    }
    return best;
  }

  void SetAside(int c) {
    state_[c] = unknown_state::parameter;
    parameters_.push_back(c);
    Close(c);
  }

  const row_matrix& m_;
  std::vector<int> column_start_, column_row_;
  std::vector<int> shared_;  // unused rows holding each unknown
  std::vector<int> open_in_row_;
  std::vector<unsigned char> row_used_;
  std::vector<unknown_state> state_;
  std::vector<int> ready_;
  int ready_count_ = 0;
  int next_ready_ = 0;
  std::vector<std::pair<int, int>> fixed_;
  std::vector<int> parameters_;
  degree_buckets* buckets_ = nullptr;
};

// Every fixed unknown as a combination of the K parameters, and the rows left
// over reduced to rows over the parameters, eliminated one by one against an
// echelon basis until it has K rows.
class parameter_elimination {
 public:
  parameter_elimination(const row_matrix& m, const peeling& peeled, const field_tables& field)
      : m_(m),
        peeled_(peeled),
        field_(field),
        width_(static_cast<int>(peeled.Parameters().size())) {
    AllocateOrFail(slot_, m.columns);
    const std::size_t k = static_cast<std::size_t>(width_);
    for (std::size_t i = 0; i < peeled.Parameters().size(); ++i) {
      slot_[peeled.Parameters()[i]] = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < peeled.Fixed().size(); ++i) {
      slot_[peeled.Fixed()[i].first] = static_cast<int>(i);
    }
    AllocateOrFail(combination_, peeled.Fixed().size() * k);
    AllocateOrFail(basis_, k * k);
    AllocateOrFail(pivot_, k);
    AllocateOrFail(row_, k);
    AllocateOrFail(is_pivot_, k);
  }

  // The rank of the rows left over, as rows over the parameters. Each row is
  // first reduced by the echelon basis, at K x rank operations. Once as many
  // rows have failed to join as the basis lacks, the basis gives way to its
  // null space, against which each row is tested at K x (K - rank)
  // operations: a matrix whose rank falls short by little is then checked
  // quickly.
  int LeftoverRank() {
    if (width_ == 0) {
      return 0;
    }
    CombineFixedUnknowns();
    int rank = 0;
    int failures = 0;
    bool by_null_space = false;
    for (int r = 0; r < m_.rows && rank < width_; ++r) {
      if (peeled_.RowUsed(r)) {
        continue;
      }
      RowOverParameters(r);
      if (by_null_space) {
        rank += NarrowNullSpace() ? 1 : 0;
      } else if (ReduceAndJoin(rank)) {
        ++rank;
      } else if (++failures >= width_ - rank) {
        by_null_space = true;
        BuildNullSpace(rank);
      }
    }
    return rank;
  }

 private:
  element* Combination(int fixed_index) {
    return combination_.data() + static_cast<std::size_t>(fixed_index) * width_;
  }
  element* Basis(int b) { return basis_.data() + static_cast<std::size_t>(b) * width_; }
  element* Null(int n) { return null_.data() + static_cast<std::size_t>(n) * width_; }

  // target += factor * (unknown c as a combination of the parameters).
  void AddUnknown(element* target, int c, element factor) {
    if (peeled_.State(c) == unknown_state::parameter) {
      element& entry = target[slot_[c]];
      entry = field_.Sum(entry, factor);
    } else {
      field_.AddMultiple(target, Combination(slot_[c]), factor, width_);
    }
  }

  // Row r fixes c: a_c x_c = -sum of a_j x_j over its other unknowns.
  void CombineFixedUnknowns() {
    const std::vector<std::pair<int, int>>& fixed = peeled_.Fixed();
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      const auto [c, r] = fixed[i];
      element* target = Combination(static_cast<int>(i));
      element pivot = 0;
      for (int p = m_.start[r]; p < m_.start[r + 1]; ++p) {
        if (m_.column[p] == c) {
          pivot = m_.value[p];
        }
      }
      const element scale = field_.negative[field_.inverse[pivot]];
      for (int p = m_.start[r]; p < m_.start[r + 1]; ++p) {
        if (m_.column[p] != c) {
          AddUnknown(target, m_.column[p], field_.ProductRow(scale)[m_.value[p]]);
        }
      }
    }
  }

  // row_ = row r as a row over the parameters.
  void RowOverParameters(int r) {
    std::fill(row_.begin(), row_.end(), element{0});
    for (int p = m_.start[r]; p < m_.start[r + 1]; ++p) {
      AddUnknown(row_.data(), m_.column[p], m_.value[p]);
    }
  }

  // row_ reduced by the basis; a row not in its span joins it as basis row
  // `rank`, scaled to 1 at its first nonzero entry.
  bool ReduceAndJoin(int rank) {
    element* row = row_.data();
    for (int b = 0; b < rank; ++b) {
      field_.AddMultiple(row, Basis(b), field_.negative[row[pivot_[b]]], width_);
    }
    const int lead = static_cast<int>(
        std::find_if(row_.begin(), row_.end(), [](element e) { return e != 0; }) - row_.begin());
    if (lead == width_) {
      return false;
    }
    element* joined = Basis(rank);
    std::fill(joined, joined + width_, element{0});
    field_.AddMultiple(joined, row, field_.inverse[row[lead]], width_);
    pivot_[rank] = lead;
    return true;
  }

  // One vector per column without a pivot: 1 there, 0 at the other such
  // columns, the pivot entries solved from the last basis row back. Basis row
  // b is 0 at the pivots of the rows before it, so its pivot entry depends
  // only on free entries and the pivots of later rows.
  void BuildNullSpace(int rank) {
    std::fill(is_pivot_.begin(), is_pivot_.end(), 0);
    for (int b = 0; b < rank; ++b) {
      is_pivot_[pivot_[b]] = 1;
    }
    nullity_ = width_ - rank;
    AllocateOrFail(null_, static_cast<std::size_t>(nullity_) * width_);
    AllocateOrFail(product_, static_cast<std::size_t>(nullity_));
    int n = 0;
    for (int free = 0; free < width_; ++free) {
      if (is_pivot_[free] != 0) {
        continue;
      }
      element* vector = Null(n++);
      vector[free] = 1;
      for (int b = rank - 1; b >= 0; --b) {
        vector[pivot_[b]] = field_.negative[Dot(field_, Basis(b), vector, width_)];
      }
    }
  }

  // When row_ is not orthogonal to every null vector, it is outside the span
  // of the rows before it: the null space loses the dimension it takes, and
  // the result is true.
  bool NarrowNullSpace() {
    int chosen = -1;
    for (int n = 0; n < nullity_; ++n) {
      product_[n] = Dot(field_, row_.data(), Null(n), width_);
      if (chosen < 0 && product_[n] != 0) {
        chosen = n;
      }
    }
    if (chosen < 0) {
      return false;
    }
    // Every other vector minus a multiple of the chosen one is orthogonal to
    // the row; the last vector takes the chosen one's place.
    const element scale = field_.inverse[product_[chosen]];
    for (int n = 0; n < nullity_; ++n) {
      if (n != chosen && product_[n] != 0) {
        const element factor = field_.negative[field_.ProductRow(product_[n])[scale]];
        field_.AddMultiple(Null(n), Null(chosen), factor, width_);
      }
    }
    --nullity_;
    if (chosen != nullity_) {
      std::copy(Null(nullity_), Null(nullity_) + width_, Null(chosen));
    }
    return true;
  }

  const row_matrix& m_;
  const peeling& peeled_;
  const field_tables& field_;
  const int width_;
  std::vector<int> slot_;  // of each unknown: its parameter or fixed index
  std::vector<element> combination_;
  std::vector<element> basis_;
  std::vector<int> pivot_;
  std::vector<element> row_;
  std::vector<unsigned char> is_pivot_;
  std::vector<element> null_;     // nullity_ vectors of K
  std::vector<element> product_;  // of row_ with each null vector
  int nullity_ = 0;
};

}  // namespace

int SparseRank(int rows, int columns, std::span<const matrix_entry> entries) {
  return SparseRank(rows, columns, entries, galois_field::Current(GFq::q));
}

int SparseRank(int rows, int columns, std::span<const matrix_entry> entries,
               const galois_field& f) {
  CheckEntries(rows, columns, entries, f.q());
  const field_tables field(f);
  const row_matrix m = MergedRows(rows, columns, entries, field);
  peeling peeled(m);
  peeled.Run();
  parameter_elimination leftover(m, peeled, field);
  return static_cast<int>(peeled.Fixed().size()) + leftover.LeftoverRank();
}

int GraphRank(const bipartite_graph& graph) {
  return GraphRank(graph, galois_field::Current(GFq::q));
}

int GraphRank(const bipartite_graph& graph, const galois_field& field) {
  std::vector<matrix_entry> entries;
  AllocateOrFail(entries, static_cast<std::size_t>(graph.E));
  for (int j = 0; j < graph.E; ++j) {
    entries[j] = matrix_entry{graph.edge_check[j], graph.edge_variable[j], graph.edge_label[j]};
  }
  return SparseRank(graph.M, graph.N, entries, field);
}

double TrueRateOf(const bipartite_graph& graph) {
  return TrueRateOf(graph, galois_field::Current(GFq::q));
}

double TrueRateOf(const bipartite_graph& graph, const galois_field& field) {
  if (graph.N <= 0) {
    return 0.0;
  }
  return 1.0 - static_cast<double>(GraphRank(graph, field)) / graph.N;
}
