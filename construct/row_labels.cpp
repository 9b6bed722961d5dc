// The row criterion by character sums, and the exhaustive and the coordinate
// search of a row's labels.
#include "construct/row_labels.h"

#include <bit>
#include <vector>

#include "gf/gfq.h"

namespace {

using polynomial = std::vector<long long>;  // coefficient of z^w at index w

// Sum over x of (-1)^(u . label x) z^weight(x), up to `top`.
polynomial CharacterSum(int label, int u, int top) {
  polynomial p(top + 1, 0);
  for (int x = 0; x < GFq::q; ++x) {
    const int w = std::popcount(static_cast<unsigned>(x));
    if (w <= top) {
      const int image = (GFq(label) * GFq(x)).val;
      p[w] += (std::popcount(static_cast<unsigned>(u & image)) & 1) != 0 ? -1 : 1;
    }
  }
  return p;
}

void MultiplyInto(polynomial& product, const polynomial& factor) {
  const int top = static_cast<int>(product.size()) - 1;
  polynomial result(top + 1, 0);
  for (int a = 0; a <= top; ++a) {
    if (product[a] == 0) {
      continue;
    }
    for (int b = 0; a + b <= top; ++b) {
      result[a + b] += product[a] * factor[b];
    }
  }
  product = std::move(result);
}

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

row_choice Exhaustive(int degree) {
  row_choice best;
  std::vector<int> labels(degree, 1);
  best.labels = labels;
  best.quality = RowQuality(labels);
  while (NextNondecreasing(labels)) {
    const row_quality quality = RowQuality(labels);
    if (quality.Beats(best.quality)) {
      best.labels = labels;
      best.quality = quality;
    }
  }
  best.exhaustive = true;
  return best;
}

// Sets labels[1..] one at a time to their best values until nothing improves.
row_choice CoordinateSearch(std::vector<int> labels) {
  row_choice best{labels, RowQuality(labels), false};
  for (bool improved = true; improved;) {
    improved = false;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      for (int value = 1; value < GFq::q; ++value) {
        labels[i] = value;
        const row_quality quality = RowQuality(labels);
        if (quality.Beats(best.quality)) {
          best.labels = labels;
          best.quality = quality;
          improved = true;
        }
      }
      labels = best.labels;
    }
  }
  return best;
}

row_choice Search(int degree, xoshiro256ss_generator& random) {
  row_choice best;
  for (int restart = 0; restart < ROW_SEARCH_RESTARTS; ++restart) {
    std::vector<int> start(degree, 1);
    for (std::size_t i = 1; i < start.size(); ++i) {
      start[i] = 1 + random.UniformInt(GFq::q - 1);
    }
    const row_choice found = CoordinateSearch(start);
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
  const int top = GFq::log_2_q + 1;
  polynomial total(top + 1, 0);
  for (int u = 0; u < GFq::q; ++u) {
    polynomial product(top + 1, 0);
    product[0] = 1;
    for (const int label : labels) {
      MultiplyInto(product, CharacterSum(label, u, top));
    }
    for (int w = 0; w <= top; ++w) {
      total[w] += product[w];
    }
  }
  for (int w = 1; w <= top; ++w) {
    if (total[w] != 0) {
      return {w, total[w] / GFq::q};
    }
  }
  return {};
}

row_choice BestRowLabels(int degree, xoshiro256ss_generator& random) {
  if (degree < 2 || GFq::q == 2) {
    return {std::vector<int>(degree, 1), RowQuality(std::vector<int>(degree, 1)), true};
  }
  return NondecreasingLists(degree) <= EXHAUSTIVE_ROW_SETS ? Exhaustive(degree)
                                                           : Search(degree, random);
}
