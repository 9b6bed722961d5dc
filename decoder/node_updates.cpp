// Node updates on caller-laid-out blocks through the decoder's sweep kernels.
#include "decoder/node_updates.h"

#include <new>

#include "common/fatal.h"
#include "decoder/decoder.h"
#include "decoder/sweep_kernels.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"
#include "message/transform_kernel.h"

namespace {

// Runs check-node and variable-node updates on blocks of messages by describing each block as a
// sweep task over nodes 0 up to its count and passing it to a kernel. A node_updates object picks
// its kernels and builds its index tables once, at construction, and the update calls only read
// them. Each call also needs an update_scratch made for the same q and for degrees no smaller than
// the largest in the block.
constexpr std::size_t SCRATCH_ALIGNMENT = 64;

// Doubles rounded up to whole 64-byte lines, so the second area stays aligned.
long long RoundToLine(long long doubles) {
  // 14 doubles become 16, while 16 stay 16.
  return (doubles + 7) / 8 * 8;
}

}  // namespace

void BuildUpdateTables(int q, update_tables& tables) {
  BuildUpdateTables(galois_field::Current(q), tables);
}

void BuildUpdateTables(const galois_field& field, update_tables& tables) {
  const int q = field.q();
  const GFq* inverse = field.inverse();
  const auto size = static_cast<std::size_t>(q);
  if (q <= LARGEST_REGISTER_Q) {
    AllocateOrFail(tables.gather_rows, size * size);
    AllocateOrFail(tables.scatter_rows, size * size);
    // Rows start at 1 because label 0 has no inverse.
    for (int h = 1; h < q; ++h) {
      for (int i = 0; i < q; ++i) {
        const int entry = SplitEntry(q, i);
        tables.gather_rows[h * q + i] =
            static_cast<symbol_value>(field.Multiply(entry, inverse[h].val));
        // Here i is the entry itself and the stored value a position, the reverse of the gather
        // row, where i is a position.
        tables.scatter_rows[h * q + i] =
            static_cast<symbol_value>(TurnedPosition(q, field.Multiply(i, h)));
      }
    }
    return;
  }
  if (q <= LARGEST_INDEXED_Q) {
    // Rows of indices in the natural layout: row h, entry y: y * h^-1 for the
    // gather, y * h for the scatter.
    AllocateOrFail(tables.gather_rows, size * size);
    AllocateOrFail(tables.scatter_rows, size * size);
    for (int h = 1; h < q; ++h) {
      for (int y = 0; y < q; ++y) {
        tables.gather_rows[h * q + y] =
            static_cast<symbol_value>(field.Multiply(y, inverse[h].val));
        tables.scatter_rows[h * q + y] = static_cast<symbol_value>(field.Multiply(y, h));
      }
    }
  }
  // Two exponents from 0 to q - 2 add up to at most 2q - 4, so their sum indexes this doubled
  // table without a reduction mod q - 1. For q = 128 that is at most 252 of 254 entries.
  AllocateOrFail(tables.power, 2 * (size - 1));
  AllocateOrFail(tables.logarithm, size);
  for (int k = 0; k < 2 * (q - 1); ++k) {
    tables.power[k] = static_cast<symbol_value>(field.alpha()[k % (q - 1)].val);
  }
  for (int v = 1; v < q; ++v) {
    tables.logarithm[v] = static_cast<symbol_value>(field.log_alpha()[v]);
  }
}

void update_tables::Lend(check_sweep_task& task) const {
  // Null rows, above LARGEST_INDEXED_Q, mean that indices come from the logarithms. The task only
  // borrows these pointers, so the tables must outlive it.
  task.gather_rows = gather_rows.empty() ? nullptr : gather_rows.data();
  task.scatter_rows = scatter_rows.empty() ? nullptr : scatter_rows.data();
  task.power = power.data();
  task.logarithm = logarithm.data();
}

// Memory from the aligned operator new[] must be released with the same alignment.
void update_scratch::aligned_free::operator()(double* p) const {
  ::operator delete[](p, std::align_val_t(SCRATCH_ALIGNMENT));
}

update_scratch::update_scratch(int q, int largest_check_degree, int largest_variable_degree) {
  const long long check = RoundToLine(CheckScratchDoubles(q, largest_check_degree));
  const long long variable = RoundToLine(VariableScratchDoubles(q, largest_variable_degree));
  void* memory = ::operator new[](static_cast<std::size_t>(check + variable) * sizeof(double),
                                  std::align_val_t(SCRATCH_ALIGNMENT), std::nothrow);
  if (memory == nullptr) {
    Fail("Error allocating memory\n");
  }
  storage_.reset(static_cast<double*>(memory));
  check_ = storage_.get();
  // Only storage_ owns memory; this points into the same allocation. With q = 2 and check degree
  // 2, 14 doubles round to 16, so the variable area starts 128 bytes in, again on a 64-byte
  // boundary.
  variable_ = check_ + check;
}

node_updates::node_updates(int q, bool portable)
    : node_updates(galois_field::Current(q), portable) {}

node_updates::node_updates(const galois_field& field, bool portable)
    : node_updates(field, portable ? kernel_set::portable : kernel_set::fastest) {}

node_updates::node_updates(int q, kernel_set kernels)
    : node_updates(galois_field::Current(q), kernels) {}

node_updates::node_updates(const galois_field& field, kernel_set kernels)
    : q_(field.q()), kernels_(SweepKernelsOf(kernels)) {
  BuildUpdateTables(field, tables_);
}

void node_updates::CheckNodes(const check_block& block, const update_scratch& scratch) const {
  check_sweep_task t;
  t.q = q_;
  t.check_start = block.start;
  t.first = 0;
  t.end = block.nodes;
  t.rightbound = block.rightbound;
  t.leftbound = block.leftbound;
  t.leftbound_position = block.target;
  t.label = block.label;
  tables_.Lend(t);
  t.scratch = scratch.check();
  t.stream = false;
  kernels_.check(t);
}

void node_updates::VariableNodes(const variable_block& block, const update_scratch& scratch) const {
  variable_sweep_task t;
  t.q = q_;
  t.variable_start = block.start;
  t.first = 0;
  t.end = block.nodes;
  t.channel = block.channel;
  t.leftbound = block.leftbound;
  t.rightbound = block.rightbound;
  t.rightbound_position = block.target;
  // If true, the kernel would ignore the leftbound messages and output the normalised channel
  // message.
  t.leftbound_neutral = false;
  t.edge_ties = block.ties;
  t.edge_first = block.first;
  t.app_ties = block.app_ties;
  t.app_first = block.app_first;
  t.scratch = scratch.variable();
  t.stream = false;
  // The kernel writes all four tie and index arrays without a null check. Its `correct` and
  // `needs_serial` results are dropped with t, so a caller finds undecided outputs by a tie count
  // other than 1.
  kernels_.variable(t);
}
