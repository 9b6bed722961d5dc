// Test support: messages written out as lists of entries.
#pragma once

#include <vector>

#include "message/message.h"

// A message whose count is the number of entries given.
inline message MessageOf(const std::vector<double>& entries) {
  message m;
  m.count = static_cast<int>(entries.size());
  for (int i = 0; i < m.count; ++i) {
    m[i] = entries[i];
  }
  return m;
}
