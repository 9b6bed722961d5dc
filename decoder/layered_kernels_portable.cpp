// The layered pass built for any x86-64 processor (or any other target).
#include "decoder/layered_pass_kernel.h"
#include "decoder/layered_sweep.h"

void LayeredPassPortable(const layered_pass_task& task) {
  LayeredPassAnyField(task);
}

bool LayeredTakesPlainProducts(int q, int degree) {
  return degree <= LARGEST_DIRECT_PRODUCT_DEGREE && PlainProductsFit(q, degree);
}
