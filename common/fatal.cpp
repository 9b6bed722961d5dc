// The one door for fatal faults, with the hook a harness may take.
#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "common/report.h"

namespace {

fatal_handler installed_handler = nullptr;

}  // namespace

void SetFatalHandler(fatal_handler handler) {
  installed_handler = handler;
}

void ExitWithFailure() {
  report_buffer.FlushLog();
  if (installed_handler != nullptr) {
    installed_handler();
  }
  // Also reached when a handler returns against its contract.
  std::exit(1);
}

void WriteFaultNote(fault_destination destination, std::string_view message) {
  switch (destination) {
    case fault_destination::report_stream:
      report << message;
      break;
    case fault_destination::standard_output:
      std::fwrite(message.data(), 1, message.size(), stdout);
      break;
    case fault_destination::standard_error:
      std::fwrite(message.data(), 1, message.size(), stderr);
      std::fflush(stderr);
      break;
  }
}

void FailAt(fault_destination destination, std::string_view message) {
  WriteFaultNote(destination, message);
  ExitWithFailure();
}

void FailAllocation() {
  Fail("Error allocating memory\n");
}
