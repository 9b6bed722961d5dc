// The systematic encoder: peeling of the parity-check matrix, the gap chosen
// among the free unknowns, and encoding by substitution.
#include "code/encoder.h"

#include <algorithm>
#include <cstddef>

#include "code/degree_buckets.h"
#include "code/graph_rank.h"
#include "common/fatal.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"

namespace {

// Turns a sparse parity-check matrix into a recipe for computing codewords, then runs that recipe
// for each information word. The constructor merges the matrix by rows, peels it while tracking
// each unknown in this state, and hands the free unknowns to ChooseGap. Encode relies on the
// resulting order: SubstituteFixed gives the left-over syndromes, the echelon columns give the gap
// values, and a second SubstituteFixed completes the word. The matrix and the recipe stay constant
// after construction, but Encode writes to scratch arrays held in the object.
enum class unknown_state : unsigned char { open, fixed, free };

// Fields up to this size keep a full product table.
constexpr int LARGEST_TABULATED_Q = 256;

}  // namespace

systematic_encoder::systematic_encoder(const bipartite_graph& graph)
    : systematic_encoder(graph, galois_field::Current(GFq::q)) {}

// The sum in GF(2) is an exclusive-or even in modulo mode, since (1 + 1) % 2 = 0, so q = 2 takes
// the faster path as well.
systematic_encoder::systematic_encoder(const bipartite_graph& graph, const galois_field& field)
    : q_(field.q()),
      exclusive_or_(!field.modulo_mode() || field.q() == 2),
      N_(graph.N),
      field_(&field) {
  const std::size_t q = static_cast<std::size_t>(q_);
  // A larger field leaves product_ empty, and Multiply and AddMultiple take that as the sign to
  // call the field itself.
  if (q_ <= LARGEST_TABULATED_Q) {
    AllocateOrFail(product_, q * q);
  }
  AllocateOrFail(negative_, q);
  AllocateOrFail(inverse_, q);
  for (int a = 0; a < q_; ++a) {
    negative_[a] = field.Negate(a);
    // Zero has no inverse; its entry is a filler, and the lookups below are made with nonzero
    // pivots only.
    inverse_[a] = a == 0 ? 0 : field.inverse()[a].val;
    for (int b = 0; !product_.empty() && b < q_; ++b) {
      product_[a * q + b] = field.Multiply(a, b);
    }
  }

  // H by rows: each check's entries sorted by variable, duplicates added up.
  const int M = graph.M;
  AllocateOrFail(row_start_, static_cast<std::size_t>(M) + 1);
  std::vector<std::pair<int, int>> entries;
  std::vector<matrix_entry> merged;
  row_column_.reserve(static_cast<std::size_t>(graph.E));
  row_value_.reserve(static_cast<std::size_t>(graph.E));
  for (int c = 0; c < M; ++c) {
    entries.clear();
    for (int p = graph.check_start[c]; p < graph.check_start[c + 1]; ++p) {
      const int j = graph.check_edges[p];
      entries.emplace_back(graph.edge_variable[j], graph.edge_label[j]);
    }
    // Sorting puts parallel edges to the same variable side by side, so one pass can add up their
    // labels.
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i < entries.size();) {
      const int v = entries[i].first;
      int value = 0;
      for (; i < entries.size() && entries[i].first == v; ++i) {
        value = Add(value, entries[i].second);
      }
      // Labels can cancel: two parallel edges labelled 1 in GF(2) sum to 0. Such an entry must go,
      // because peeling counts each stored entry as an unknown and inverts the pivot.
      if (value != 0) {
        row_column_.push_back(v);
        row_value_.push_back(value);
        merged.push_back({c, v, value});
      }
    }
    row_start_[c + 1] = static_cast<int>(row_column_.size());
  }

  // Columns of H: the rows holding each unknown.
  std::vector<int> column_start, column_row, shared, open_in_row, ready;
  AllocateOrFail(column_start, static_cast<std::size_t>(N_) + 1);
  AllocateOrFail(column_row, row_column_.size());
  for (const int v : row_column_) {
    // Counts go one place up so that the running sum turns them into starts: for three variables,
    // entries in columns 0, 2, 2 count as {0, 1, 0, 2} and become {0, 1, 1, 3}.
    ++column_start[v + 1];
  }
  for (int v = 0; v < N_; ++v) {
    column_start[v + 1] += column_start[v];
  }
  AllocateOrFail(shared, static_cast<std::size_t>(N_));
  for (int v = 0; v < N_; ++v) {
    shared[v] = column_start[v + 1] - column_start[v];
  }
  {
    // A separate copy serves as the write cursors, as column_start itself is still needed by the
    // peeling.
    std::vector<int> fill(column_start.begin(), column_start.end() - 1);
    for (int c = 0; c < M; ++c) {
      for (int p = row_start_[c]; p < row_start_[c + 1]; ++p) {
        column_row[fill[row_column_[p]]++] = c;
      }
    }
  }

  // The peeling.
  std::vector<unsigned char> row_used;
  std::vector<unknown_state> state;
  std::vector<int> set_aside;
  AllocateOrFail(open_in_row, static_cast<std::size_t>(M));
  AllocateOrFail(row_used, static_cast<std::size_t>(M));
  AllocateOrFail(state, static_cast<std::size_t>(N_));
  // One slot per row is enough: the open count of a row only falls, so it reaches 1, and enters
  // this queue, at most once.
  AllocateOrFail(ready, static_cast<std::size_t>(M));
  int largest = 2;
  for (int c = 0; c < M; ++c) {
    open_in_row[c] = row_start_[c + 1] - row_start_[c];
    largest = std::max(largest, open_in_row[c]);
  }
  degree_buckets buckets(M, largest);
  int ready_count = 0;
  int next_ready = 0;
  auto place = [&](int c) {
    if (open_in_row[c] == 1) {
      ready[ready_count++] = c;
    } else if (open_in_row[c] >= 2) {
      buckets.Insert(c, open_in_row[c]);
    }
  };
  // Takes v out of the open count of each unused row holding it. The row must leave its list
  // before the decrement, because the list is found by the old count. A row that fixes v has to be
  // marked used first, or it would be counted down too.
  auto close = [&](int v) {
    for (int p = column_start[v]; p < column_start[v + 1]; ++p) {
      const int c = column_row[p];
      if (row_used[c] != 0) {
        continue;
      }
      if (open_in_row[c] >= 2) {
        buckets.Remove(c, open_in_row[c]);
      }
      --open_in_row[c];
      place(c);
    }
  };
  for (int c = 0; c < M; ++c) {
    place(c);
  }
  for (;;) {
    while (next_ready < ready_count) {
      const int c = ready[next_ready++];
      // Two queued rows may share their last open unknown. Once the first has fixed it, the second
      // has none open and stays unused, to be collected as a left-over row.
      if (row_used[c] != 0 || open_in_row[c] != 1) {
        continue;
      }
      int unknown = -1;
      int pivot = 0;
      for (int p = row_start_[c]; p < row_start_[c + 1]; ++p) {
        // Keeps shared[v] equal to the number of unused rows holding v, which the choice of an
        // unknown to set aside depends on.
        --shared[row_column_[p]];
        if (state[row_column_[p]] == unknown_state::open) {
          unknown = row_column_[p];
          pivot = row_value_[p];
        }
      }
      row_used[c] = 1;
      state[unknown] = unknown_state::fixed;
      fixed_unknown_.push_back(unknown);
      fixed_row_.push_back(c);
      // The row says pivot * x + total = 0, so x = -total / pivot. In GF(5) with pivot 2 the
      // inverse is 3 and the scale 2; a total of 4 gives x = 3, and 2 * 3 + 4 = 10 is 0 mod 5.
      fixed_scale_.push_back(negative_[inverse_[pivot]]);
      close(unknown);
    }
    const int c = buckets.Lowest();
    // The queue is drained here, so empty lists mean that no unused row has an open unknown and
    // the peeling is complete.
    if (c < 0) {
      break;
    }
    int best = -1;
    for (int p = row_start_[c]; p < row_start_[c + 1]; ++p) {
      const int v = row_column_[p];
      // Prefers the open unknown found in the most unused rows, since closing it brings the most
      // rows nearer to a single unknown. Ties go to the lowest variable, as rows are sorted.
      if (state[v] == unknown_state::open && (best < 0 || shared[v] > shared[best])) {
        best = v;
      }
    }
    state[best] = unknown_state::free;
    set_aside.push_back(best);
    close(best);
  }
  for (int c = 0; c < M; ++c) {
    // A row without entries reads 0 = 0 and constrains nothing, so it is not kept.
    if (row_used[c] == 0 && row_start_[c + 1] > row_start_[c]) {
      left_over_.push_back(c);
    }
  }

  // The free unknowns, latest set aside first, then those on no row.
  std::vector<int> order(set_aside.rbegin(), set_aside.rend());
  for (int v = 0; v < N_; ++v) {
    // An unknown still open here lies on no row. Its column is zero and cannot extend the gap,
    // which is why it goes last.
    if (state[v] == unknown_state::open) {
      state[v] = unknown_state::free;
      order.push_back(v);
    }
  }
  // The fixed rows are independent, so the rank is at least their number and the unsigned
  // difference below cannot wrap. That difference is the rank left for the left-over rows: rank 10
  // with 8 fixed unknowns calls for a gap of 2.
  const int rank = SparseRank(M, N_, merged, field);
  gap_.reserve(static_cast<std::size_t>(rank) - fixed_unknown_.size());
  if (static_cast<int>(fixed_unknown_.size()) < rank) {
    ChooseGap(order, rank - static_cast<int>(fixed_unknown_.size()));
  }
  std::vector<unsigned char> in_gap(static_cast<std::size_t>(N_), 0);
  for (const int v : gap_) {
    in_gap[v] = 1;
  }
  for (int v = 0; v < N_; ++v) {
    if (state[v] == unknown_state::free && in_gap[v] == 0) {
      information_.push_back(v);
    }
  }
  // Sized once so that Encode can reuse them; calls to Encode on the same object must therefore
  // not overlap.
  AllocateOrFail(residual_, left_over_.size());
  AllocateOrFail(gap_values_, gap_.size());
}

// Each row refers only to free unknowns and to unknowns fixed earlier, so the order must be kept.
// The old value of x[u] is skipped, which allows a second run over the same word.
void systematic_encoder::SubstituteFixed(std::span<int> x) const {
  for (std::size_t i = 0; i < fixed_unknown_.size(); ++i) {
    const int u = fixed_unknown_[i];
    const int c = fixed_row_[i];
    int total = 0;
    for (int p = row_start_[c]; p < row_start_[c + 1]; ++p) {
      if (row_column_[p] != u) {
        total = Add(total, Multiply(row_value_[p], x[row_column_[p]]));
      }
    }
    x[u] = Multiply(fixed_scale_[i], total);
  }
}

// Meaningful as a function of the free unknowns only after SubstituteFixed has brought the fixed
// entries of x up to date.
int systematic_encoder::LeftOverSyndrome(int index, std::span<const int> x) const {
  const int c = left_over_[index];
  int total = 0;
  for (int p = row_start_[c]; p < row_start_[c + 1]; ++p) {
    total = Add(total, Multiply(row_value_[p], x[row_column_[p]]));
  }
  return total;
}

void systematic_encoder::ChooseGap(const std::vector<int>& order, int target) {
  // Each candidate's column over the left-over rows comes from substituting
  // the unit word at the candidate. The columns kept are reduced to echelon
  // form, each scaled to 1 at its pivot row and 0 at the pivot rows of those
  // before it; transform_ gives each echelon column as a combination of the
  // gap's own columns.
  const int L = static_cast<int>(left_over_.size());
  const std::size_t rows = static_cast<std::size_t>(L);
  const std::size_t width = static_cast<std::size_t>(target);
  std::vector<int> x(static_cast<std::size_t>(N_), 0);
  std::vector<element> column(rows), combination(width);
  AllocateOrFail(echelon_, rows * width);
  AllocateOrFail(transform_, width * width);
  for (const int candidate : order) {
    const std::size_t kept = gap_.size();
    if (kept == width) {
      break;
    }
    std::fill(x.begin(), x.end(), 0);
    x[candidate] = 1;
    SubstituteFixed(x);
    for (int i = 0; i < L; ++i) {
      column[i] = static_cast<element>(LeftOverSyndrome(i, x));
    }
    std::fill(combination.begin(), combination.end(), element{0});
    combination[kept] = 1;
    for (std::size_t b = 0; b < kept; ++b) {
      // Echelon column b is 1 at its pivot row, so adding it times this factor clears the
      // candidate there. It is 0 at earlier pivots, so entries already cleared stay cleared.
      const element factor = static_cast<element>(negative_[column[gap_row_[b]]]);
      if (factor != 0) {
        AddMultiple(column.data(), echelon_.data() + b * rows, factor, rows);
        AddMultiple(combination.data(), transform_.data() + b * width, factor, b + 1);
      }
    }
    const auto lead = std::find_if(column.begin(), column.end(), [](element e) { return e != 0; });
    // Nothing left means the column depends on those kept; the candidate then remains an
    // information position.
    if (lead == column.end()) {
      continue;
    }
    // Scales the leading entry to 1: in GF(5), {0, 3, 1} times 2, the inverse of 3, becomes {0, 1,
    // 2}. The same scale goes into the transform so both describe one column.
    const element scale = static_cast<element>(inverse_[*lead]);
    std::fill_n(echelon_.data() + kept * rows, rows, element{0});
    AddMultiple(echelon_.data() + kept * rows, column.data(), scale, rows);
    AddMultiple(transform_.data() + kept * width, combination.data(), scale, kept + 1);
    gap_.push_back(candidate);
    gap_row_.push_back(static_cast<int>(lead - column.begin()));
  }
}

int systematic_encoder::Multiply(int a, int b) const {
  if (product_.empty()) {
    return field_->Multiply(a, b);
  }
  return product_[static_cast<std::size_t>(a) * q_ + b];
}

void systematic_encoder::AddMultiple(element* target, const element* source, element factor,
                                     std::size_t count) const {
  if (product_.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      target[i] = static_cast<element>(Add(target[i], field_->Multiply(factor, source[i])));
    }
    return;
  }
  // The table row of the factor makes each product a single lookup by the source value.
  const int* times = product_.data() + static_cast<std::size_t>(factor) * q_;
  if (exclusive_or_) {
    for (std::size_t i = 0; i < count; ++i) {
      target[i] = static_cast<element>(target[i] ^ times[source[i]]);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      target[i] = static_cast<element>(Add(target[i], times[source[i]]));
    }
  }
}

std::string systematic_encoder::Encode(std::span<const int> information, std::span<int> codeword) {
  if (information.size() != information_.size()) {
    return FaultText(information.size(), " information symbols given, the code takes ", K());
  }
  if (codeword.size() != static_cast<std::size_t>(N_)) {
    return FaultText("room for ", codeword.size(), " codeword symbols, the code has ", N_);
  }
  // Symbols index the product table, so the range is checked before any arithmetic. These refusals
  // also come before the first write to codeword.
  for (std::size_t i = 0; i < information.size(); ++i) {
    if (information[i] < 0 || information[i] >= q_) {
      return FaultText("information symbol ", i + 1, " (", information[i],
                       ") is not an element of GF(", q_, ")");
    }
  }
  // Clears the gap positions too; the syndromes below must be taken with the gap at 0.
  std::fill(codeword.begin(), codeword.end(), 0);
  for (std::size_t i = 0; i < information.size(); ++i) {
    codeword[information_[i]] = information[i];
  }
  const std::size_t r = gap_.size();
  if (r > 0) {
    // The left-over syndromes with the gap at 0, then y with
    // echelon * y = -syndromes by the pivots in order, and the gap values
    // transform * y.
    SubstituteFixed(codeword);
    const std::size_t rows = left_over_.size();
    for (std::size_t i = 0; i < rows; ++i) {
      residual_[i] =
          static_cast<element>(negative_[LeftOverSyndrome(static_cast<int>(i), codeword)]);
    }
    std::fill(gap_values_.begin(), gap_values_.end(), element{0});
    for (std::size_t b = 0; b < r; ++b) {
      // Later echelon columns are 0 at this pivot row, so the value read is final. In GF(5),
      // residual {3, 1} and column {1, 2} give y = 3; adding 2 times the column, as -3 is 2,
      // leaves {0, 0}.
      const element y = residual_[gap_row_[b]];
      if (y != 0) {
        AddMultiple(residual_.data(), echelon_.data() + b * rows,
                    static_cast<element>(negative_[y]), rows);
        AddMultiple(gap_values_.data(), transform_.data() + b * r, y, b + 1);
      }
    }
    for (std::size_t g = 0; g < r; ++g) {
      codeword[gap_[g]] = gap_values_[g];
    }
  }
  // The fixed unknowns from the first pass were computed with a zero gap and must be redone. With
  // no gap this is the only pass.
  SubstituteFixed(codeword);
  if (!Satisfies(codeword)) {
    return "the encoded word fails a parity check";
  }
  return {};
}

bool systematic_encoder::Satisfies(std::span<const int> word) const {
  if (word.size() != static_cast<std::size_t>(N_)) {
    return false;
  }
  const int M = static_cast<int>(row_start_.size()) - 1;
  for (int c = 0; c < M; ++c) {
    int total = 0;
    for (int p = row_start_[c]; p < row_start_[c + 1]; ++p) {
      const int value = word[row_column_[p]];
      // Tested before Multiply, which would use the value as a table index.
      if (value < 0 || value >= q_) {
        return false;
      }
      total = Add(total, Multiply(row_value_[p], value));
    }
    if (total != 0) {
      return false;
    }
  }
  return true;
}
