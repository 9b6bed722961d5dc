// Tests of the rank over GF(q) by sparse elimination: small matrices of known
// rank, entries that add up at one place, dependent rows, random graphs
// against a plain dense elimination, and the time at N = 10^5.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "code/graph.h"
#include "code/graph_rank.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "gf/gfq.h"

namespace {

// Plain Gauss-Jordan elimination of the dense matrix, with GFq arithmetic:
// the reference.
int DenseRank(int rows, int columns, const std::vector<matrix_entry>& entries) {
  std::vector<std::vector<GFq>> a(rows, std::vector<GFq>(columns, GFq(0)));
  for (const matrix_entry& e : entries) {
    a[e.row][e.column] += GFq(e.value);
  }
  int rank = 0;
  for (int c = 0; c < columns && rank < rows; ++c) {
    int pivot = rank;
    while (pivot < rows && a[pivot][c] == GFq(0)) {
      ++pivot;
    }
    if (pivot == rows) {
      continue;
    }
    std::swap(a[pivot], a[rank]);
    const GFq scale = GFq::inverse[a[rank][c].val];
    for (GFq& x : a[rank]) {
      x *= scale;
    }
    for (int r = 0; r < rows; ++r) {
      if (r != rank && !(a[r][c] == GFq(0))) {
        const GFq factor = -a[r][c];
        for (int k = 0; k < columns; ++k) {
          a[r][k] += factor * a[rank][k];
        }
      }
    }
    ++rank;
  }
  return rank;
}

// The entries of a dense matrix given by its rows.
std::vector<matrix_entry> EntriesOf(const std::vector<std::vector<int>>& rows) {
  std::vector<matrix_entry> entries;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
      if (rows[r][c] != 0) {
        entries.push_back({r, c, rows[r][c]});
      }
    }
  }
  return entries;
}

TEST(sparse_rank_test, small_matrices_of_known_rank) {
  struct row {
    int q;
    std::vector<std::vector<int>> matrix;
    int rank;
  };
  const row cases[] = {
      {2, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 3},
      {4, {{0, 0}, {0, 0}}, 0},
      // Each column holds two ones: the rows add up to 0 in characteristic 2
      // only.
      {2, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 2},
      {4, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 2},
      {3, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 3},
      {5, {{1, 2, 3}, {2, 4, 1}}, 1},  // the second row is twice the first
      // Over GF(4) with alpha = 2: row 3 = row 1 + alpha * row 2.
      {4, {{1, 0, 1, 3}, {0, 1, 2, 1}, {1, 2, 2, 1}}, 2},
      // A wide and a tall matrix of full rank 2, and the transpose of each.
      {64, {{1, 0, 5, 0, 7}, {0, 9, 0, 33, 0}}, 2},
      {64, {{1, 0}, {0, 9}, {5, 0}, {0, 33}, {7, 0}}, 2},
      {64, {{3, 5, 7, 11}, {6, 10, 14, 22}, {0, 0, 0, 1}}, 2},
      {2, {}, 0},
  };
  for (const row& c : cases) {
    GFq::Initialize(c.q);
    const std::vector<matrix_entry> entries = EntriesOf(c.matrix);
    const int rows = static_cast<int>(c.matrix.size());
    const int columns = rows == 0 ? 0 : static_cast<int>(c.matrix[0].size());
    EXPECT_EQ(SparseRank(rows, columns, entries), c.rank) << "q = " << c.q << ", rows " << rows;
    EXPECT_EQ(DenseRank(rows, columns, entries), c.rank) << "reference, q = " << c.q;
  }
}

// A double edge adds its two labels: equal labels cancel in characteristic 2.
TEST(sparse_rank_test, entries_at_one_place_add_up) {
  struct row {
    int q;
    std::vector<matrix_entry> entries;
    int rank;
  };
  const row cases[] = {
      {2, {{0, 0, 1}, {0, 0, 1}}, 0},
      {64, {{0, 0, 17}, {0, 0, 17}, {1, 1, 3}}, 1},
      {64, {{0, 0, 17}, {0, 0, 16}}, 1},
      {3, {{0, 0, 1}, {0, 0, 1}}, 1},
      {3, {{0, 0, 1}, {0, 0, 2}, {1, 0, 1}}, 1},
  };
  for (const row& c : cases) {
    GFq::Initialize(c.q);
    EXPECT_EQ(SparseRank(2, 2, c.entries), c.rank) << "q = " << c.q;
  }
}

// Sparse rows and rows made as combinations of two or three of them, over
// each field: the rank is at most the number of independent rows, and equals
// the dense elimination's.
TEST(sparse_rank_test, dependent_rows_against_dense_elimination) {
  for (int q : {2, 3, 4, 64}) {
    GFq::Initialize(q);
    SeedGenerator(static_cast<std::uint32_t>(q));
    const int columns = 50;
    const int independent = 30;
    std::vector<std::vector<int>> rows;
    for (int r = 0; r < independent; ++r) {
      std::vector<int> row(columns, 0);
      for (int k = 0; k < 3; ++k) {
        row[uniform_int(columns)] = 1 + uniform_int(q - 1);
      }
      rows.push_back(row);
    }
    for (int r = 0; r < 25; ++r) {
      std::vector<int> row(columns, 0);
      for (int k = 0; k < 2 + r % 2; ++k) {
        const std::vector<int>& from = rows[uniform_int(independent)];
        const GFq factor(1 + uniform_int(q - 1));
        for (int c = 0; c < columns; ++c) {
          row[c] = (GFq(row[c]) + factor * GFq(from[c])).val;
        }
      }
      rows.push_back(row);
    }
    const std::vector<matrix_entry> entries = EntriesOf(rows);
    const int rank = SparseRank(static_cast<int>(rows.size()), columns, entries);
    EXPECT_LE(rank, independent) << "q = " << q;
    EXPECT_EQ(rank, DenseRank(static_cast<int>(rows.size()), columns, entries)) << "q = " << q;
  }
}

// Rows that mix several of a few random base rows are too dense to peel, so
// most unknowns are set aside and the leftover rows are eliminated densely,
// well beyond the point where the rank stops growing.
TEST(sparse_rank_test, dense_leftover_rows_of_short_rank_against_dense_elimination) {
  struct row {
    int q;
    int columns;
    int base_rows;
    int rows;
  };
  const row cases[] = {{2, 40, 25, 90},  {3, 40, 30, 70},  {4, 60, 20, 100},
                       {64, 50, 45, 60}, {64, 30, 30, 80}, {2, 70, 69, 100}};
  for (const row& c : cases) {
    GFq::Initialize(c.q);
    SeedGenerator(static_cast<std::uint32_t>(c.q * 1000 + c.columns));
    std::vector<std::vector<int>> base(c.base_rows, std::vector<int>(c.columns, 0));
    for (std::vector<int>& b : base) {
      for (int k = 0; k < 4; ++k) {
        b[uniform_int(c.columns)] = 1 + uniform_int(c.q - 1);
      }
    }
    std::vector<std::vector<int>> rows(c.rows, std::vector<int>(c.columns, 0));
    for (std::vector<int>& r : rows) {
      for (int k = 0; k < 3; ++k) {
        const std::vector<int>& from = base[uniform_int(c.base_rows)];
        const GFq factor(1 + uniform_int(c.q - 1));
        for (int j = 0; j < c.columns; ++j) {
          r[j] = (GFq(r[j]) + factor * GFq(from[j])).val;
        }
      }
    }
    const std::vector<matrix_entry> entries = EntriesOf(rows);
    const int rank = SparseRank(c.rows, c.columns, entries);
    EXPECT_EQ(rank, DenseRank(c.rows, c.columns, entries))
        << "q = " << c.q << ", " << c.rows << " x " << c.columns;
    EXPECT_LE(rank, c.base_rows);
  }
}

struct degrees {
  std::vector<int> degree;
  std::vector<double> weight;
};

// A random graph over GF(q) from the run seeding of run 1 of `seed`.
bipartite_graph RandomGraph(int q, int N, const degrees& lambda, const degrees& rho,
                            std::uint32_t seed) {
  GFq::Initialize(q);
  SeedGenerator(seed);
  run_seeding seeding = run_seeding::Repeatable(seed);
  seeding.StartRun(1);
  bipartite_graph graph;
  testing::internal::CaptureStderr();
  graph.Generate(N, lambda.degree.data(), lambda.weight.data(), rho.degree.data(),
                 rho.weight.data(), seeding);
  testing::internal::GetCapturedStderr();
  return graph;
}

std::vector<matrix_entry> GraphEntries(const bipartite_graph& graph) {
  std::vector<matrix_entry> entries;
  for (int j = 0; j < graph.E; ++j) {
    entries.push_back({graph.edge_check[j], graph.edge_variable[j], graph.edge_label[j]});
  }
  return entries;
}

const degrees REGULAR_3 = {{3, -1}, {1.0, -1.0}};
const degrees REGULAR_6 = {{6, -1}, {1.0, -1.0}};
const degrees REGULAR_2 = {{2, -1}, {1.0, -1.0}};
const degrees REGULAR_4 = {{4, -1}, {1.0, -1.0}};
const degrees MIXED_LAMBDA = {{2, 3, 8, -1}, {0.3, 0.5, 0.2, -1.0}};
const degrees MIXED_RHO = {{5, 7, -1}, {0.6, 0.4, -1.0}};

// Random graphs of several shapes over q = 2, 4 and 64 against the dense
// elimination; over GF(2) a graph whose variable nodes all have degree 2 loses
// one rank for each connected part, since its check rows add up to 0.
TEST(graph_rank_test, random_graphs_against_dense_elimination) {
  struct shape {
    const degrees* lambda;
    const degrees* rho;
    int N;
  };
  const shape shapes[] = {{&REGULAR_3, &REGULAR_6, 300},
                          {&REGULAR_2, &REGULAR_4, 300},
                          {&MIXED_LAMBDA, &MIXED_RHO, 400}};
  for (int q : {2, 4, 64}) {
    for (const shape& s : shapes) {
      for (std::uint32_t seed : {1u, 2u}) {
        const bipartite_graph graph = RandomGraph(q, s.N, *s.lambda, *s.rho, seed);
        const int rank = GraphRank(graph);
        EXPECT_EQ(rank, DenseRank(graph.M, graph.N, GraphEntries(graph)))
            << "q = " << q << ", N = " << s.N << ", seed " << seed;
        EXPECT_LE(rank, graph.M);
        if (q == 2 && s.lambda == &REGULAR_2) {
          EXPECT_LT(rank, graph.M);
        }
        EXPECT_DOUBLE_EQ(TrueRateOf(graph), 1.0 - static_cast<double>(rank) / graph.N);
      }
    }
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A graph of N = 10^5 symbols takes seconds: (3,6) over GF(64), and over
// GF(2) with check 0's row repeated, so that the rank falls short of the rows
// by one and every leftover row must be looked at.
TEST(graph_rank_test, a_3_6_graph_of_100000_symbols_takes_seconds) {
  for (int q : {64, 2}) {
    const bipartite_graph graph = RandomGraph(q, 100000, REGULAR_3, REGULAR_6, 5);
    std::vector<matrix_entry> entries = GraphEntries(graph);
    const bool repeat_a_row = q == 2;
    if (repeat_a_row) {
      for (int p = graph.check_start[0]; p < graph.check_start[1]; ++p) {
        const int j = graph.check_edges[p];
        entries.push_back({graph.M, graph.edge_variable[j], graph.edge_label[j]});
      }
    }
    const int rows = graph.M + (repeat_a_row ? 1 : 0);
    const auto start = std::chrono::steady_clock::now();
    const int rank = SparseRank(rows, graph.N, entries);
    const double seconds = SecondsSince(start);
    std::printf("q = %d: rank %d of %d rows in %.2f s\n", q, rank, rows, seconds);
    EXPECT_LE(rank, graph.M);
    EXPECT_GE(rank, graph.M - 20);
    EXPECT_LT(seconds, 20.0);
  }
}

TEST(sparse_rank_test, entries_outside_the_matrix_or_the_field_are_refused) {
  GFq::Initialize(4);
  struct row {
    std::vector<matrix_entry> entries;
    const char* message;
  };
  const row cases[] = {
      {{{2, 0, 1}}, "SparseRank: entry \\(2, 0\\) = 1 outside the matrix or the field\n"},
      {{{0, -1, 1}}, "SparseRank: entry \\(0, -1\\) = 1 outside the matrix or the field\n"},
      {{{1, 1, 4}}, "SparseRank: entry \\(1, 1\\) = 4 outside the matrix or the field\n"},
  };
  for (const row& c : cases) {
    EXPECT_EXIT(SparseRank(2, 2, c.entries), testing::ExitedWithCode(1), c.message);
  }
  EXPECT_EXIT(SparseRank(-1, 2, {}), testing::ExitedWithCode(1), "no field or a negative size");
}

TEST(graph_rank_test, a_graph_without_nodes_has_rank_0) {
  GFq::Initialize(4);
  const bipartite_graph empty;
  EXPECT_EQ(GraphRank(empty), 0);
  EXPECT_EQ(TrueRateOf(empty), 0.0);
}

}  // namespace
