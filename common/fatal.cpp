// The one door for fatal faults, with the hook a harness may take.
#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/report.h"

namespace {

fatal_handler installed_handler = nullptr;
thread_local thread_fault_handler thread_handler = nullptr;
// Set and taken under the lock, as the thread that ends the process may not
// be the one that set it.
std::mutex preparation_mutex;
fault_preparation installed_preparation = nullptr;
void* preparation_context = nullptr;

}  // namespace

void SetFatalHandler(fatal_handler handler) {
  installed_handler = handler;
}

void SetThreadFaultHandler(thread_fault_handler handler) {
  thread_handler = handler;
}

void SetFaultPreparation(fault_preparation preparation, void* context) {
  const std::lock_guard<std::mutex> lock(preparation_mutex);
  installed_preparation = preparation;
  preparation_context = context;
}

void ExitWithFailure() {
  if (thread_handler != nullptr) {
    thread_handler(fault_destination::report_stream, {});
  }
  fault_preparation preparation = nullptr;
  void* context = nullptr;
  {
    const std::lock_guard<std::mutex> lock(preparation_mutex);
    std::swap(preparation, installed_preparation);
    std::swap(context, preparation_context);
  }
  if (preparation != nullptr) {
    preparation(context);
  }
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
      // The report's partial line comes first, as it would have unbuffered.
      report_buffer.Flush();
      std::fwrite(message.data(), 1, message.size(), stdout);
      break;
    case fault_destination::standard_error:
      report_buffer.Flush();
      std::fwrite(message.data(), 1, message.size(), stderr);
      std::fflush(stderr);
      break;
  }
}

void FailAt(fault_destination destination, std::string_view message) {
  if (thread_handler != nullptr) {
    thread_handler(destination, message);
  }
  WriteFaultNote(destination, message);
  ExitWithFailure();
}

void FailAllocation() {
  Fail("Error allocating memory\n");
}
