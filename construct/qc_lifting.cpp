// The base matrix reader and the lifting with its greedy search of shifts.
#include "construct/qc_lifting.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatal.h"

namespace {

// Parses base matrix text and expands the result into a graph of circulants. The reader filters
// the lines first, then takes the keyword before the rows, because it decides which entries are
// valid. The search visits the positions row by row and either joins a given shift directly or
// tries shifts: join, measure the shortest cycle, undo. Undoing and measuring both rely on the
// newest circulant's edges being last in their neighbour lists.
struct text_line {
  int number = 0;
  std::string text;
};

// The lines that hold something other than blanks or a comment.
std::vector<text_line> MeaningfulLines(const std::string& text) {
  std::vector<text_line> lines;
  std::istringstream in(text);
  std::string line;
  // Dropped lines are counted too, so messages give positions in the original text.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first != std::string::npos && line[first] != '#') {
      lines.push_back({number, line});
    }
  }
  return lines;
}

class base_reader {
 public:
  base_reader(const std::string& name, int Z) : name_(name), size_(Z) {}

  base_matrix Read(const std::string& text) {
    const std::vector<text_line> lines = MeaningfulLines(text);
    if (lines.empty()) {
      Refuse(1, "the file is empty (its first line must be counts or exponents)");
    }
    ReadKeyword(lines[0]);
    if (lines.size() == 1) {
      Refuse(lines[0].number, "no base row follows");
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
      ReadRow(lines[i]);
    }
    return base_;
  }

 private:
  [[noreturn]] void Refuse(int line, const std::string& what) const {
    Fail("Base matrix ", name_, ": line ", line, ": ", what, "\n");
  }

  void ReadKeyword(const text_line& line) {
    std::istringstream words(line.text);
    std::string word, more;
    words >> word;
    // A second word on the keyword line is refused as well; it is looked for only when the first
    // one is valid.
    if ((word != "counts" && word != "exponents") || (words >> more)) {
      Refuse(line.number, "the first line must be counts or exponents");
    }
    base_.exponents = word == "exponents";
  }

  int ReadEntry(const text_line& line, const std::string& token, int column) const {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    const std::string where =
        "row " + std::to_string(base_.rows + 1) + ", column " + std::to_string(column + 1);
    // Parsing must consume the whole token, so "3x" is refused. ERANGE catches values beyond long
    // long, and the int bounds keep the cast at the end lossless.
    if (*end != '\0' || errno == ERANGE || value > INT_MAX || value < INT_MIN) {
      Refuse(line.number, "\"" + token + "\" at " + where + " is not an integer");
    }
    if (base_.exponents && (value < -1 || value >= size_)) {
      Refuse(line.number, "shift " + token + " at " + where +
                              " is neither -1 nor from 0 to Z - 1 = " + std::to_string(size_ - 1));
    }
    if (!base_.exponents && value < 0) {
      Refuse(line.number, "count " + token + " at " + where + " is negative");
    }
    // Circulants at one position take distinct shifts, and only Z of those exist; ChooseShift
    // relies on this bound.
    if (!base_.exponents && value > size_) {
      Refuse(line.number, "count " + token + " at " + where + " is above Z = " +
                              std::to_string(size_) + " (more circulants than shifts)");
    }
    return static_cast<int>(value);
  }

  void ReadRow(const text_line& line) {
    std::istringstream words(line.text);
    std::string token;
    int columns = 0;
    while (words >> token) {
      base_.entries.push_back(ReadEntry(line, token, columns));
      ++columns;
    }
    // The first row sets the width that later rows must match.
    if (base_.rows > 0 && columns != base_.columns) {
      Refuse(line.number, "row " + std::to_string(base_.rows + 1) + " has " +
                              std::to_string(columns) + " entries, row 1 has " +
                              std::to_string(base_.columns) + " (the matrix is not rectangular)");
    }
    base_.columns = columns;
    ++base_.rows;
  }

  std::string name_;
  int size_;
  base_matrix base_;
};

// Grows the graph and the shift table together. Only Place records a shift; trial circulants enter
// the graph alone and are removed again before the next trial.
class shift_search {
 public:
  shift_search(const base_matrix& base, int Z, int girth_target, xoshiro256ss_generator& random)
      : base_(base), size_(Z), target_(girth_target), random_(random) {
    result_.graph = growing_graph(base.columns * Z, base.rows * Z);
    result_.shifts.resize(static_cast<std::size_t>(base.rows) * base.columns);
    distance_.assign(static_cast<std::size_t>(base.columns + base.rows) * Z, -1);
  }

  lifting Run() {
    for (int i = 0; i < base_.rows; ++i) {
      for (int j = 0; j < base_.columns; ++j) {
        PlacePosition(i, j);
      }
    }
    // Moves the result out, so a search object serves for one run.
    return std::move(result_);
  }

 private:
  std::vector<int>& Shifts(int i, int j) {
    return result_.shifts[static_cast<std::size_t>(i) * base_.columns + j];
  }

  void PlacePosition(int i, int j) {
    const int entry = base_.At(i, j);
    if (base_.exponents) {
      if (entry >= 0) {
        Place(i, j, entry);
      }
      return;
    }
    for (int k = 0; k < entry; ++k) {
      // Each circulant is recorded before the next is chosen, so later choices see its edges and
      // avoid its shift.
      Place(i, j, ChooseShift(i, j));
    }
  }

  void Place(int i, int j, int s) {
    for (int t = 0; t < size_; ++t) {
      // With Z = 5, i = 1 and s = 3, t = 4 goes to check node 5 + 7 mod 5 = 7.
      result_.graph.Join(j * size_ + t, i * size_ + (t + s) % size_);
    }
    Shifts(i, j).push_back(s);
  }

  // Correct only directly after a circulant was joined at (i, j), before any other edge is added.
  // The shift table stays untouched because trials are not entered there.
  void Remove(int i, int j) {
    // The circulant's edges are the last ones of its variable nodes and, as
    // it is a permutation, of every check node of its base row.
    for (int t = 0; t < size_; ++t) {
      result_.graph.variable_checks[j * size_ + t].pop_back();
      result_.graph.check_variables[i * size_ + t].pop_back();
    }
  }

  int ChooseShift(int i, int j) {
    std::vector<int> order(size_);
    std::iota(order.begin(), order.end(), 0);
    // Shuffles from the back: slot k swaps with a drawn slot from 0 to k, itself included.
    for (int k = size_ - 1; k > 0; --k) {
      std::swap(order[k], order[random_.UniformInt(k + 1)]);
    }
    const std::vector<int>& used = Shifts(i, j);
    int best = -1;
    int best_cycle = -1;
    for (const int s : order) {
      if (std::find(used.begin(), used.end(), s) != used.end()) {
        continue;
      }
      for (int t = 0; t < size_; ++t) {
        result_.graph.Join(j * size_ + t, i * size_ + (t + s) % size_);
      }
      // The edge tested is the one for t = 0, whose check offset is simply s because s is below Z.
      const int cycle = ShortestCycleThrough(j * size_, i * size_ + s, target_);
      Remove(i, j);
      if (cycle == 0) {
        return s;
      }
      // Starting from -1 lets the first rejected shift become the fallback, and the strict
      // comparison keeps the earlier on a tie: with target 8, cycles 4, 6, 6 select the second
      // shift.
      if (cycle > best_cycle) {
        best = s;
        best_cycle = cycle;
      }
    }
    // A count of at most Z leaves at least one unused shift on each call, so best has been set by
    // now.
    return best;
  }

  // The length of the shortest cycle through the edge (v, c), the edge
  // itself the last of v's: a breadth-first search from c to v without it.
  // 0 when there is none shorter than `limit`.
  int ShortestCycleThrough(int v, int c, int limit) {
    const int N = static_cast<int>(result_.graph.variable_checks.size());
    const auto& checks = result_.graph.variable_checks;
    const auto& variables = result_.graph.check_variables;
    // Check nodes follow the N variable nodes in one index range. The touched list limits the
    // final reset to visited nodes instead of the whole graph.
    std::vector<int> touched{N + c};
    std::vector<int> queue{N + c};
    distance_[N + c] = 0;
    int found = 0;
    for (std::size_t head = 0; head < queue.size() && found == 0; ++head) {
      const int x = queue[head];
      // A cycle closed from x has its distance plus two edges: x to v, and (v, c) itself.
      // Distances never fall along the queue, so the search can stop here: with limit 6, a check
      // node at distance 2 is still expanded, one at distance 4 is not.
      if (distance_[x] + 2 >= limit) {
        break;
      }
      const bool is_check = x >= N;
      const std::vector<int>& next = is_check ? variables[x - N] : checks[x];
      for (std::size_t k = 0; k < next.size(); ++k) {
        const int y = is_check ? next[k] : N + next[k];
        // The edge (v, c) is the last entry of both lists.
        const bool the_edge = (is_check && x == N + c && y == v && k + 1 == next.size()) ||
                              (!is_check && x == v && y == N + c && k + 1 == next.size());
        // Skipping one list entry, not every edge between v and c, means that a parallel edge
        // would still count as a cycle of length 2.
        if (the_edge) {
          continue;
        }
        // Breadth-first order makes the first arrival at v the shortest; the nonzero result also
        // ends the outer loop.
        if (y == v) {
          found = distance_[x] + 2;
          break;
        }
        if (distance_[y] < 0) {
          distance_[y] = distance_[x] + 1;
          touched.push_back(y);
          queue.push_back(y);
        }
      }
    }
    // Runs on every way out of the search, since the next call takes a nonnegative entry for a
    // visited node.
    for (const int x : touched) {
      distance_[x] = -1;
    }
    return found;
  }

  const base_matrix& base_;
  int size_;
  int target_;
  xoshiro256ss_generator& random_;
  lifting result_;
  // Distance from the starting check node, variable nodes first; -1 throughout between searches.
  std::vector<int> distance_;
};

}  // namespace

base_matrix ReadBaseMatrix(const std::string& text, const std::string& name, int Z) {
  return base_reader(name, Z).Read(text);
}

// For exponents, neither girth_target nor random affects the result, and nothing is drawn.
lifting Lift(const base_matrix& base, int Z, int girth_target, xoshiro256ss_generator& random) {
  return shift_search(base, Z, girth_target, random).Run();
}
