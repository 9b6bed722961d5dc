// The single exit path for fatal faults.
#include "common/fatal.h"

#include <cstdlib>

#include "common/report.h"

void ExitWithFailure() {
  std::exit(1);
}

void Fail(std::string_view message) {
  report << message;
  ExitWithFailure();
}
