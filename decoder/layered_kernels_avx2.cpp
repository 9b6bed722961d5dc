// The layered pass built with AVX2 (this file alone, with the AVX2 sweep
// kernels, is compiled with -mavx2, without FMA). It includes nothing from the
// standard library, so no inline function compiled here can stand in for the
// portable build's copy.
#include "decoder/layered_pass_kernel.h"
#include "decoder/layered_sweep.h"

void LayeredPassAvx2(const layered_pass_task& task) {
  LayeredPassAnyField(task);
}
