// The layered pass built with AVX-512 (this file alone, with the AVX-512 sweep
// kernels, is compiled with -mavx512f/dq/bw/vl, without FMA) for the fields
// whose messages fill registers of eight doubles; every other field goes to
// the AVX2 build. It includes nothing from the standard library, so no
// inline function compiled here can stand in for another build's copy.
#include "decoder/layered_pass_kernel.h"
#include "decoder/layered_sweep.h"

void LayeredPassAvx512(const layered_pass_task& task) {
  switch (task.q) {
    case 8:
      return LayeredPassOf<8>(task);
    case 16:
      return LayeredPassOf<16>(task);
    case 32:
      return LayeredPassOf<32>(task);
    case 64:
      return LayeredPassOf<64>(task);
    default:
      return LayeredPassAvx2(task);
  }
}
