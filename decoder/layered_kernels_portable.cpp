// The layered pass built for any x86-64 processor (or any other target).
#include "decoder/layered_pass_kernel.h"
#include "decoder/layered_sweep.h"

void LayeredPassPortable(const layered_pass_task& task) {
  LayeredPassAnyField(task);
}
