// The sweep kernels built with AVX-512 (this file alone is compiled with
// -mavx512f/dq/bw/vl, without FMA) for the fields whose messages fill
// registers of eight doubles; every other field goes to the AVX2 build, which
// every AVX-512 processor can run. It includes nothing from the standard
// library, so no inline function compiled here can stand in for another
// build's copy.
#include "decoder/check_node_update.h"
#include "decoder/sweep_kernels.h"
#include "decoder/variable_node_update.h"

void CheckSweepAvx512(const check_sweep_task& task) {
  switch (task.q) {
    case 8:
      return CheckSweepOf<8>(task);
    case 16:
      return CheckSweepOf<16>(task);
    case 32:
      return CheckSweepOf<32>(task);
    case 64:
      return CheckSweepOf<64>(task);
    default:
      return CheckSweepAvx2(task);
  }
}

void VariableSweepAvx512(variable_sweep_task& task) {
  if (!task.leftbound_neutral) {
    switch (task.q) {
      case 8:
        return VariableSweepOf<8>(task);
      case 16:
        return VariableSweepOf<16>(task);
      case 32:
        return VariableSweepOf<32>(task);
      case 64:
        return VariableSweepOf<64>(task);
      default:
        break;
    }
  }
  VariableSweepAvx2(task);
}
