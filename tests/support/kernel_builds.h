// The three builds of the sweep kernels that the tests compare, and their
// names for failure messages. Where the processor lacks a build's
// instructions, the choice falls back to the next narrower build.
#pragma once

#include <string>

#include "decoder/sweep_kernels.h"

inline constexpr kernel_set EVERY_KERNEL_SET[] = {kernel_set::fastest, kernel_set::avx2,
                                                  kernel_set::portable};

inline std::string KernelName(kernel_set kernels) {
  switch (kernels) {
    case kernel_set::fastest:
      return "fastest";
    case kernel_set::avx2:
      return "avx2";
    default:
      return "portable";
  }
}
