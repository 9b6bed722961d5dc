// The sweep kernels built with AVX2 (this file alone is compiled with -mavx2,
// without FMA). It includes nothing from the standard library, so no inline
// function compiled here can stand in for the portable build's copy.
#include "decoder/check_node_update.h"
#include "decoder/sweep_kernels.h"
#include "decoder/variable_node_update.h"

void CheckSweepAvx2(const check_sweep_task& task) {
  CheckSweepAnyField(task);
}

void VariableSweepAvx2(variable_sweep_task& task) {
  VariableSweepAnyField(task);
}
