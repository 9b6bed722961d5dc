// The row criterion by character sums, and the exhaustive and the coordinate
// search of a row's labels.
#include "construct/row_labels.h"

#include <array>
#include <bit>
#include <vector>

#include "gf/gfq.h"

namespace {

// Weight enumerators are kept up to z^(m + 1), m <= 6.
constexpr int MAX_TOP = 7;
using polynomial = std::array<long long, MAX_TOP + 1>;  // coefficient of z^w at index w

// The product of two polynomials, cut after z^top.
polynomial Times(const polynomial& a, const polynomial& b, int top) {
  polynomial result{};
  for (int i = 0; i <= top; ++i) {
    if (a[i] == 0) {
      continue;
    }
    for (int j = 0; i + j <= top; ++j) {
      result[i + j] += a[i] * b[j];
    }
  }
  return result;
}

// The character sums of the current field: for every label h and character
// u, the polynomial sum over x of (-1)^(u . h x) z^weight(x), up to z^top.
class character_table {
 public:
  character_table() : q_(GFq::q), top_(GFq::log_2_q + 1), sums_(q_ * q_) {
    for (int h = 1; h < q_; ++h) {
      for (int x = 0; x < q_; ++x) {
        const int w = std::popcount(static_cast<unsigned>(x));
        const auto image = static_cast<unsigned>((GFq(h) * GFq(x)).val);
        if (w > top_) {
          continue;
        }
        for (int u = 0; u < q_; ++u) {
          Sum(h, u)[w] += (std::popcount(static_cast<unsigned>(u) & image) & 1) != 0 ? -1 : 1;
        }
      }
    }
  }

  int FieldSize() const { return q_; }
  const polynomial& Sum(int label, int u) const { return sums_[label * q_ + u]; }

  // The products over the positions other than `skipped` (-1: none), one
  // per character.
  std::vector<polynomial> Products(const std::vector<int>& labels, int skipped) const {
    std::vector<polynomial> products(q_, polynomial{1});
    for (int u = 0; u < q_; ++u) {
      for (std::size_t i = 0; i < labels.size(); ++i) {
        if (static_cast<int>(i) != skipped) {
          products[u] = Times(products[u], Sum(labels[i], u), top_);
        }
      }
    }
    return products;
  }

  // The quality of the row whose other positions give `products` and whose
  // last position holds `label` (0: no further position).
  row_quality Quality(const std::vector<polynomial>& products, int label) const {
    polynomial total{};
    for (int u = 0; u < q_; ++u) {
      const polynomial p = label == 0 ? products[u] : Times(products[u], Sum(label, u), top_);
      for (int w = 0; w <= top_; ++w) {
        total[w] += p[w];
      }
    }
    for (int w = 1; w <= top_; ++w) {
      if (total[w] != 0) {
        return {w, total[w] / q_};
      }
    }
    return {};
  }

  row_quality Quality(const std::vector<int>& labels) const {
    return Quality(Products(labels, -1), 0);
  }

 private:
  polynomial& Sum(int label, int u) { return sums_[label * q_ + u]; }

  int q_;
  int top_;
  std::vector<polynomial> sums_;
};

// Advances a nondecreasing list of values in [1, q-1] after its first entry;
// false after the last list.
bool NextNondecreasing(std::vector<int>& labels) {
  for (int i = static_cast<int>(labels.size()) - 1; i >= 1; --i) {
    if (labels[i] < GFq::q - 1) {
      ++labels[i];
      for (std::size_t j = static_cast<std::size_t>(i) + 1; j < labels.size(); ++j) {
        labels[j] = labels[i];
      }
      return true;
    }
  }
  return false;
}

// C(q - 1 + k - 1, k) for k = degree - 1 free labels, capped past the limit.
long long NondecreasingLists(int degree) {
  long long count = 1;
  const int k = degree - 1;
  for (int i = 1; i <= k; ++i) {
    count = count * (GFq::q - 2 + i) / i;
    if (count > EXHAUSTIVE_ROW_SETS) {
      return count;
    }
  }
  return count;
}

row_choice Exhaustive(const character_table& table, int degree) {
  row_choice best;
  std::vector<int> labels(degree, 1);
  best.labels = labels;
  best.quality = table.Quality(labels);
  while (NextNondecreasing(labels)) {
    const row_quality quality = table.Quality(labels);
    if (quality.Beats(best.quality)) {
      best.labels = labels;
      best.quality = quality;
    }
  }
  best.exhaustive = true;
  return best;
}

// Sets labels[1..] one at a time to their best values until nothing
// improves; the product of the other positions is formed once per position.
row_choice CoordinateSearch(const character_table& table, std::vector<int> labels) {
  row_choice best{labels, table.Quality(labels), false};
  for (bool improved = true; improved;) {
    improved = false;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      const std::vector<polynomial> others = table.Products(labels, static_cast<int>(i));
      for (int value = 1; value < table.FieldSize(); ++value) {
        const row_quality quality = table.Quality(others, value);
        if (quality.Beats(best.quality)) {
          best.labels = labels;
          best.labels[i] = value;
          best.quality = quality;
          improved = true;
        }
      }
      labels = best.labels;
    }
  }
  return best;
}

row_choice Search(const character_table& table, int degree, xoshiro256ss_generator& random) {
  row_choice best;
  for (int restart = 0; restart < ROW_SEARCH_RESTARTS; ++restart) {
    std::vector<int> start(degree, 1);
    for (std::size_t i = 1; i < start.size(); ++i) {
      start[i] = 1 + random.UniformInt(GFq::q - 1);
    }
    const row_choice found = CoordinateSearch(table, start);
    if (restart == 0 || found.quality.Beats(best.quality)) {
      best = found;
    }
  }
  return best;
}

}  // namespace

row_quality RowQuality(const std::vector<int>& labels) {
  if (labels.size() < 2) {
    return {};
  }
  return character_table().Quality(labels);
}

row_choice BestRowLabels(int degree, xoshiro256ss_generator& random) {
  if (degree < 2 || GFq::q == 2) {
    return {std::vector<int>(degree, 1), RowQuality(std::vector<int>(degree, 1)), true};
  }
  const character_table table;
  return NondecreasingLists(degree) <= EXHAUSTIVE_ROW_SETS ? Exhaustive(table, degree)
                                                           : Search(table, degree, random);
}
