// The symbol-to-level table of a code: the real channel level of each symbol.
#pragma once

#include <istream>

#include "gf/gfq.h"

struct mapping {
  int q = 0;
  double levels[MAX_Q] = {};

  // Reads q, then q levels. Ends the process when q exceeds MAX_Q or is
  // below 2, or when the file ends before all numbers are read.
  void GetFromFile(std::istream& in);
};
