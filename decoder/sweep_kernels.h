// The decoder's sweep kernels over raw arrays, in three builds of the same
// source: portable, for processors with AVX2 and for those with AVX-512. All
// give the same doubles; the decoder picks one at run time.
#pragma once

#include "gf/gfq.h"

// The largest field whose messages the kernels hold in registers; larger
// fields are updated in memory, message by message.
inline constexpr int LARGEST_REGISTER_Q = 64;
// The largest field whose check-node update reads rows of q * q indices (128
// KiB each at GF(256)); larger fields compute each index from logarithms.
inline constexpr int LARGEST_INDEXED_Q = 256;

// One thread's share of a check-node sweep: check nodes [first, end).
struct check_sweep_task {
  int q = 0;
  const int* check_start = nullptr;  // ranges of check positions per check node
  int first = 0;
  int end = 0;
  const double* rightbound = nullptr;       // q doubles per check position
  double* leftbound = nullptr;              // q doubles per variable position
  const int* leftbound_position = nullptr;  // variable position of each check position
  const symbol_value* label = nullptr;      // label of each check position
  // Up to LARGEST_REGISTER_Q: row h, position p: the value of e * h^-1 for the
  // entry e at position p of the split layout (message/transform_kernel.h).
  const symbol_value* gather_rows = nullptr;
  // Up to LARGEST_REGISTER_Q: row h, entry i: the turned-layout position of
  // the value of i * h.
  const symbol_value* scatter_rows = nullptr;
  // Above LARGEST_REGISTER_Q: power[k] = alpha^(k mod (q-1)) for k < 2(q-1),
  // and logarithm[v] = k with alpha^k = v for v >= 1; up to
  // LARGEST_INDEXED_Q also gather_rows and scatter_rows in the natural layout
  // (row h, entry y: y * h^-1 and y * h), else both null.
  const symbol_value* power = nullptr;
  const symbol_value* logarithm = nullptr;
  double* scratch = nullptr;  // CheckScratchDoubles(q, largest degree), 64-byte aligned
  bool stream = false;        // write leftbound messages past the cache (arrays above its size)
  bool prefetch = true;  // ask for the messages of nodes ahead (arrays beyond the core's caches)
};

// One thread's share of a variable-node sweep: variable nodes [first, end).
// Every decision is recorded as a tie count (0: left for the serial pass, which
// knows the previous decision) and the index of the first largest entry.
struct variable_sweep_task {
  int q = 0;
  const int* variable_start = nullptr;  // ranges of variable positions per node
  int first = 0;
  int end = 0;
  const double* channel = nullptr;           // q doubles per variable node
  const double* leftbound = nullptr;         // q doubles per variable position
  double* rightbound = nullptr;              // q doubles per check position
  const int* rightbound_position = nullptr;  // check position of each variable position
  bool leftbound_neutral = false;     // no check-node update ran: leftbound counts as all ones
  symbol_value* edge_ties = nullptr;  // per variable position
  symbol_value* edge_first = nullptr;
  symbol_value* app_ties = nullptr;  // per variable node
  symbol_value* app_first = nullptr;
  double* scratch = nullptr;  // VariableScratchDoubles(q, largest degree), 64-byte aligned
  bool stream = false;        // write rightbound messages past the cache
  bool prefetch = true;       // ask for the messages of nodes ahead

  // Results: edges whose rightbound message decides on symbol 0 without a tie,
  // and whether any decision needs the serial pass.
  long long correct = 0;
  bool needs_serial = false;
};

inline long long CheckScratchDoubles(int q, int largest_degree) {
  return (3LL * largest_degree + 1) * q;
}

// Variable nodes up to this degree form each outgoing product directly, in
// the plain order; above it from running products over the node's edges in
// both directions (linear in the degree, rounded differently).
constexpr int LARGEST_DIRECT_PRODUCT_DEGREE = 1000;

// Above the direct degree the running products are kept in the outgoing
// messages themselves, so the scratch stops growing there.
inline long long VariableScratchDoubles(int q, int largest_degree) {
  const long long d = largest_degree < LARGEST_DIRECT_PRODUCT_DEGREE
                          ? largest_degree
                          : LARGEST_DIRECT_PRODUCT_DEGREE;
  return (d + 5) * q + 4 * (d + 1);
}

void CheckSweepPortable(const check_sweep_task& task);
void VariableSweepPortable(variable_sweep_task& task);
void CheckSweepAvx2(const check_sweep_task& task);
void VariableSweepAvx2(variable_sweep_task& task);
void CheckSweepAvx512(const check_sweep_task& task);
void VariableSweepAvx512(variable_sweep_task& task);

// Which build of the sweep kernels to use: the fastest the processor has, the
// AVX2 one where the processor has AVX2 (else the portable one), or the
// portable one; the last two are for tests that compare the builds.
enum class kernel_set { fastest, avx2, portable };

// One build's pair of sweeps.
struct sweep_kernels {
  void (*check)(const check_sweep_task&) = CheckSweepPortable;
  void (*variable)(variable_sweep_task&) = VariableSweepPortable;
};

// The build that `kernels` asks for, as far as the processor has it.
sweep_kernels SweepKernelsOf(kernel_set kernels);
