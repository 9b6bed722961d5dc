// The one door for fatal faults: each fault is one call that names where its
// one message goes, then the normal process exit with status 1, so the report
// stream is still torn down and the log file closed.
#pragma once

#include <cstddef>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Called by ExitWithFailure in place of exit(1). A handler must not return:
// a test harness installs one that unwinds (throws or jumps) back to itself.
using fatal_handler = void (*)();

// Installs `handler` for every later fault; nullptr restores exit(1).
void SetFatalHandler(fatal_handler handler);

// Ends the process with status 1 through exit(), running static teardown, or
// hands over to the installed handler.
[[noreturn]] void ExitWithFailure();

// Where a fault's message goes: the report stream; standard output, before
// the report's destination is chosen; standard error, for faults of the
// report stream itself and for those that must not touch the log.
enum class fault_destination { report_stream, standard_output, standard_error };

// Where a fault of the calling thread goes instead, for a thread that works
// for another (a worker decoding runs whose text another thread writes): the
// handler receives the fault's destination and message, writes nothing, and
// must not return (it throws back to the thread's own loop). nullptr, the
// start of every thread, lets faults end the process.
using thread_fault_handler = void (*)(fault_destination, std::string_view);
void SetThreadFaultHandler(thread_fault_handler handler);

// Called once, with `context`, by ExitWithFailure on a thread without a
// thread fault handler, before anything else: the owner of worker threads
// stops them there, so the process does not end under them. nullptr removes
// it.
using fault_preparation = void (*)(void* context);
void SetFaultPreparation(fault_preparation preparation, void* context);

// Writes `message` unchanged to `destination` without ending the process:
// for the one fault that explains itself on a second stream first.
void WriteFaultNote(fault_destination destination, std::string_view message);

// Writes `message` unchanged to `destination`, then ends as ExitWithFailure().
[[noreturn]] void FailAt(fault_destination destination, std::string_view message);

// The parts of a message in the report's default formats (six significant
// digits for reals, decimal integers), joined.
template <class... Parts>
std::string FaultText(const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  return text.str();
}

// A fault whose message goes to the report stream.
template <class... Parts>
[[noreturn]] void Fail(const Parts&... parts) {
  FailAt(fault_destination::report_stream, FaultText(parts...));
}

// A fault found before the report's destination is chosen.
template <class... Parts>
[[noreturn]] void FailOnStandardOutput(const Parts&... parts) {
  FailAt(fault_destination::standard_output, FaultText(parts...));
}

template <class... Parts>
[[noreturn]] void FailOnStandardError(const Parts&... parts) {
  FailAt(fault_destination::standard_error, FaultText(parts...));
}

// Memory that cannot be had: "Error allocating memory" on the report stream.
[[noreturn]] void FailAllocation();

// `v` with n value-initialised elements, or the allocation fault.
template <class T>
void AllocateOrFail(std::vector<T>& v, std::size_t n) {
  try {
    v.assign(n, T());
  } catch (const std::bad_alloc&) {
    FailAllocation();
  } catch (const std::length_error&) {
    FailAllocation();
  }
}
