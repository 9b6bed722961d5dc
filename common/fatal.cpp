// The single exit path for fatal faults, with the hook a harness may take.
#include "common/fatal.h"

#include <cstdlib>

#include "common/report.h"

namespace {

fatal_handler installed_handler = nullptr;

}  // namespace

void SetFatalHandler(fatal_handler handler) {
  installed_handler = handler;
}

void ExitWithFailure() {
  if (installed_handler != nullptr) {
    installed_handler();
  }
  // Also reached when a handler returns against its contract.
  std::exit(1);
}

void Fail(std::string_view message) {
  report << message;
  ExitWithFailure();
}
