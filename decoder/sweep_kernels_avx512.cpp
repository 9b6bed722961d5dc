// The sweep kernels built with AVX-512 (this file alone is compiled with
// -mavx512f/dq/bw/vl, without FMA): messages of 16 entries and more go eight
// doubles to a register. It includes nothing from the standard library, so no
// inline function compiled here can stand in for another build's copy.
#include "decoder/check_node_update.h"
#include "decoder/sweep_kernels.h"
#include "decoder/variable_node_update.h"

void CheckSweepAvx512(const check_sweep_task& task) {
  CheckSweepAnyField(task);
}

void VariableSweepAvx512(variable_sweep_task& task) {
  VariableSweepAnyField(task);
}
