// The sweep kernels built for any x86-64 processor (or any other target): the
// vectors of four doubles become the target's narrower vector instructions.
#include "decoder/check_node_update.h"
#include "decoder/sweep_kernels.h"
#include "decoder/variable_node_update.h"

void CheckSweepPortable(const check_sweep_task& task) {
  CheckSweepAnyField(task);
}

void VariableSweepPortable(variable_sweep_task& task) {
  VariableSweepAnyField(task);
}
