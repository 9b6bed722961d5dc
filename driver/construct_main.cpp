// Entry point of nbldpc-construct: the request, the construction, and its
// graph file written whole or not at all.
#include "common/report.h"
#include "construct/construct_program.h"
#include "driver/output_files.h"
#include "driver/program_inputs.h"
#include "driver/specific_code.h"

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  report_buffer.to_stdout = 1;
  const construct_request request = ReadConstructRequest(argc, argv);
  if (request.command == construct_command::cycles) {
    ReportCycles(request.input);
  } else if (request.command == construct_command::rank) {
    ReportRank(request.input);
  } else {
    // Prepared first, so that a file that cannot be written is refused before
    // the work.
    graph_writer output(request.out_file);
    const construction built = Construct(request, ReadCodeFile(request.input));
    output.WriteOnce(built.graph);
    ReportConstruction(request, built);
  }
  report_buffer.FlushConsole();
  return 0;
}
