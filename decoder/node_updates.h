// The check-node and variable-node updates of blocks of independent nodes,
// laid out contiguously by the caller, with the simulator's own kernels: the
// same doubles as a decoding sweep gives for the same inputs. An object holds
// only read-only tables, so one object serves several threads at once; each
// thread brings its own scratch storage.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "decoder/sweep_kernels.h"
#include "gf/gfq.h"

class galois_field;

// True for the fields whose check-node update runs in the transform domain:
// the powers of two from 2 to MAX_Q.
inline bool HasCheckTransform(int q) {
  return q >= 2 && q <= MAX_Q && (q & (q - 1)) == 0;
}

// The re-indexing tables of the check-node update for GF(q), q a power of two
// up to MAX_Q, from the current field's tables. Up to LARGEST_REGISTER_Q: row
// h (1 <= h < q) of `gather_rows` holds, at split-layout position p, the value
// of e * h^-1 for the entry e at p; row h of `scatter_rows` holds at entry i
// the turned-layout position of i * h; both have q * q entries and row 0 is
// all zeros. Above: `power` holds alpha^(k mod (q-1)) for k < 2(q-1) and
// `logarithm` the exponent of each non-zero value; up to LARGEST_INDEXED_Q
// also rows of q * q indices in the natural layout (row h, entry y: y * h^-1
// in `gather_rows`, y * h in `scatter_rows`), which spare a lookup per entry.
struct update_tables {
  std::vector<symbol_value> gather_rows;
  std::vector<symbol_value> scatter_rows;
  std::vector<symbol_value> power;
  std::vector<symbol_value> logarithm;

  // Points the task's table fields at these tables.
  void Lend(check_sweep_task& task) const;
};

// The tables of `field`, which must be of a power-of-two size; the int form
// uses the current field of that size.
void BuildUpdateTables(const galois_field& field, update_tables& tables);
void BuildUpdateTables(int q, update_tables& tables);

// Scratch storage of one thread for nodes up to the given degrees, aligned as
// the kernels require.
class update_scratch {
 public:
  update_scratch(int q, int largest_check_degree, int largest_variable_degree);
  double* check() const { return check_; }
  double* variable() const { return variable_; }

 private:
  struct aligned_free {
    void operator()(double* p) const;
  };
  std::unique_ptr<double, aligned_free> storage_;
  double* check_ = nullptr;
  double* variable_ = nullptr;
};

// A block of check nodes: node c has the positions [start[c], start[c + 1]).
// Position p reads its rightbound message at rightbound + p * q with label
// label[p] (1 .. q-1) and writes its leftbound message at leftbound +
// target[p] * q. Messages need no alignment.
struct check_block {
  const int* start = nullptr;
  int nodes = 0;
  const double* rightbound = nullptr;
  const symbol_value* label = nullptr;
  double* leftbound = nullptr;
  const int* target = nullptr;
};

// A block of variable nodes: node v has the positions [start[v], start[v +
// 1]) and its channel message at channel + v * q; position p reads its
// leftbound message at leftbound + p * q and writes its rightbound message at
// rightbound + target[p] * q. The first pass of each output's hard decision
// goes to ties[p] and first[p]: the number of entries equal to the largest
// (0 for a message with no entry above -1.0) and the index of the first of
// them. `app_ties` and `app_first` (one per node) take the same for the
// a-posteriori message.
struct variable_block {
  const int* start = nullptr;
  int nodes = 0;
  const double* channel = nullptr;
  const double* leftbound = nullptr;
  double* rightbound = nullptr;
  const int* target = nullptr;
  symbol_value* ties = nullptr;
  symbol_value* first = nullptr;
  symbol_value* app_ties = nullptr;
  symbol_value* app_first = nullptr;
};

class node_updates {
 public:
  // For the current field, GFq::Initialize(q) having run; q must be a power
  // of two from 2 to MAX_Q. `portable` chooses the portable kernels even
  // where the processor has faster ones.
  node_updates(int q, bool portable);
  // The same over `field`.
  node_updates(const galois_field& field, bool portable);
  // The same with the build of the kernels that `kernels` asks for.
  node_updates(int q, kernel_set kernels);
  node_updates(const galois_field& field, kernel_set kernels);

  int q() const { return q_; }

  void CheckNodes(const check_block& block, const update_scratch& scratch) const;
  void VariableNodes(const variable_block& block, const update_scratch& scratch) const;

 private:
  int q_ = 0;
  sweep_kernels kernels_;
  update_tables tables_;
};
