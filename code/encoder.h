// A systematic encoder over GF(q) for the code of a graph's parity checks,
// by sparse elimination: no generator matrix is ever formed.
//
// The parity-check matrix H (entry (c, v) the sum of the labels of the edges
// between check c and variable v) is peeled: a check with one unknown left
// fixes it; when no check has one, an unknown of a check with the fewest is
// set aside as a parameter. The parameters together with the variables on no
// check are the free unknowns. The checks that fix no unknown are left over:
// as rows over the free unknowns they are dense but few, and a basis of their
// column space, taken among the free unknowns, gives the "gap" unknowns that
// they solve. Every other free unknown is an information position.
//
// Encoding sets the information positions, solves the gap unknowns from the
// left-over checks (a small dense system in echelon form) and substitutes the
// fixed unknowns in peeling order: O(E + gap^2) per codeword.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "code/graph.h"
#include "gf/gfq.h"

class galois_field;

class systematic_encoder {
 public:
  // A field element in the dense part.
  using element = symbol_value;

  // Prepares the encoder of `graph` over the current field (GFq::q); the
  // graph's labels must be nonzero elements of that field and its arrays must
  // agree, as Generate or ReadGraphFile leave them. The graph is copied into
  // the encoder's own arrays and need not outlive it. Memory: a few ints per
  // edge and node plus gap x (left-over checks) bytes; time: about
  // (gap + a few) passes over the edges and gap^3 field operations.
  explicit systematic_encoder(const bipartite_graph& graph);
  // The same over `field`, which must outlive the encoder; no process-wide
  // state is read.
  systematic_encoder(const bipartite_graph& graph, const galois_field& field);

  int N() const { return N_; }
  // The rank of H over the field: N - K.
  int Rank() const { return N_ - static_cast<int>(information_.size()); }
  // The dimension of the code.
  int K() const { return static_cast<int>(information_.size()); }
  // The information positions, in increasing order: information symbol i is
  // codeword symbol InformationPositions()[i].
  const std::vector<int>& InformationPositions() const { return information_; }
  // The number of unknowns solved from the dense left-over system.
  int Gap() const { return static_cast<int>(gap_.size()); }

  // Writes the codeword of `information` (K symbols, values in [0, q)) into
  // `codeword` (N symbols) and checks it against every parity check. Returns
  // an empty text, or the reason for refusing: a wrong length or a symbol
  // outside the field. Allocates nothing.
  std::string Encode(std::span<const int> information, std::span<int> codeword);

  // True when `word` (N symbols) satisfies every parity check.
  bool Satisfies(std::span<const int> word) const;

 private:
  int Add(int a, int b) const { return exclusive_or_ ? a ^ b : (a + b) % q_; }
  int Multiply(int a, int b) const;
  // Substitutes the fixed unknowns in peeling order, the free ones set.
  void SubstituteFixed(std::span<int> x) const;
  // The value of left-over check `index` on x.
  int LeftOverSyndrome(int index, std::span<const int> x) const;
  // target[i] += factor * source[i] for i < count.
  void AddMultiple(element* target, const element* source, element factor, std::size_t count) const;
  // Adds free unknowns, in `order`, to the gap while their columns over the
  // left-over rows are independent, until `target` (the rank of those rows)
  // are kept.
  void ChooseGap(const std::vector<int>& order, int target);

  int q_ = 0;
  bool exclusive_or_ = false;  // characteristic 2: the sum is an exclusive-or
  int N_ = 0;
  const galois_field* field_ = nullptr;
  std::vector<int> product_;  // q x q, for fields up to GF(256)
  std::vector<int> negative_, inverse_;
  // H by rows, duplicates added up, zeros dropped.
  std::vector<int> row_start_, row_column_, row_value_;
  // Peeling order: unknown fixed_unknown_[i] is fixed by row fixed_row_[i],
  // x_u = fixed_scale_[i] * (sum over the row's other entries a_j x_j).
  std::vector<int> fixed_unknown_, fixed_row_, fixed_scale_;
  std::vector<int> left_over_;       // rows that fix no unknown
  std::vector<int> gap_;             // unknowns solved from the left-over rows
  std::vector<int> gap_row_;         // the left-over row of each echelon column's pivot
  std::vector<element> echelon_;     // gap columns of left-over rows, in echelon form
  std::vector<element> transform_;   // gap x gap: echelon columns from the gap's columns
  std::vector<int> information_;     // increasing
  std::vector<element> residual_;    // scratch, one per left-over row
  std::vector<element> gap_values_;  // scratch, one per gap unknown
};
