// Selects a process-wide generator for the lifetime of a test and restores
// the classic one afterwards, also when the test stops early.
#pragma once

#include "common/random.h"

class generator_selection {
 public:
  explicit generator_selection(generator_kind kind) { SelectGenerator(kind); }
  ~generator_selection() { SelectGenerator(generator_kind::classic); }
  generator_selection(const generator_selection&) = delete;
  generator_selection& operator=(const generator_selection&) = delete;
};
