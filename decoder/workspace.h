// Scratch storage of the belief-propagation decoder. The decoder owns one per
// graph, sized by the largest check degree, and passes it to the updates, so
// the decoding loop itself allocates nothing.
#pragma once

#include <memory>

#include "message/message.h"

struct decoder_workspace {
  // Room for check nodes of up to max_check_degree edges (at least 1).
  // Ends the process with "Error allocating memory\n" when it cannot be had.
  explicit decoder_workspace(int max_check_degree);

  int capacity = 0;
  std::unique_ptr<message[]> permuted;  // re-indexed, transformed rightbound
  std::unique_ptr<message[]> forward;   // products of permuted 0 .. k-1
  std::unique_ptr<message[]> backward;  // products of permuted k+1 .. d-1
  message edge_result;                  // result of CheckToEdgeMessage
  message combined;                     // result of CombineExcept
};
