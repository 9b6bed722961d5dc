// The code: reading the code description file into the ensemble's degree
// tables and mapping, and building the run's graph from them.
#include "code/ldpc_code.h"

#include "code/ensemble_checks.h"
#include "code/number_scanner.h"
#include "common/fatal.h"
#include "gf/gfq.h"

namespace {

// Takes characters up to and including the next line end, or up to the end of
// the stream, however long the line. Taken one by one so that no stream fail
// state can leave the caller's loop without progress.
void SkipRestOfLine(std::istream& in) {
  for (;;) {
    const int c = in.get();
    if (c == '\n' || c == std::istream::traits_type::eof()) {
      return;
    }
  }
}

// Reads one l or r line into entry `count` of the tables, which have room for
// `max_entries` entries and the terminator; ends the process with
// `overflow_message` when they are full.
void ReadDegreeEntry(std::istream& in, int& count, int max_entries, int* degrees, double* weights,
                     const char* overflow_message) {
  if (count == max_entries) {
    Fail(overflow_message);
  }
  ReadInteger(in, degrees[count]);
  ReadReal(in, weights[count]);
  SkipRestOfLine(in);
  count++;
}

}  // namespace

LDPC_Code::LDPC_Code(std::istream& in, code_file_use use) {
  GetFromFile(in, use);
}

LDPC_Code::~LDPC_Code() {
  graph.Release();
}

// Reads l, r and m lines from the current position to the end of `in`. The
// loop also ends on a failed or bad stream, which can give no more input.
void LDPC_Code::GetFromFile(std::istream& in, code_file_use use) {
  code_ensemble& e = ensemble;
  int nl = 0;
  int nr = 0;
  bool mapping_read = false;
  while (in.good()) {
    switch (in.peek()) {
      case 'l':
        ReadDegreeEntry(in, nl, MAX_LAMBDAS, e.lambda_degree, e.lambda_weight,
                        "LDPC_Code::GetFromFile: MAX_LAMBDAS exceeded\n");
        break;
      case 'r':
        ReadDegreeEntry(in, nr, MAX_RHOS, e.rho_degree, e.rho_weight,
                        "LDPC_Code::GetFromFile: MAX_RHOS exceeded\n");
        break;
      case 'm':
        // Whatever follows the last level starts the next line.
        mapping_read = true;
        e.symbol_mapping.GetFromFile(in);
        // A field that does not decode is refused once the whole file is read.
        if (FieldDecodes(e.symbol_mapping.q)) {
          GFq::Initialize(e.symbol_mapping.q);
        }
        break;
      default:
        SkipRestOfLine(in);
        break;
    }
  }
  if (!mapping_read) {
    Fail("mapping not defined\n");
  }
  e.rho_degree[nr] = -1;
  e.rho_weight[nr] = -1.0;
  e.lambda_degree[nl] = -1;
  e.lambda_weight[nl] = -1.0;
  e.lambda_count = nl;
  e.rho_count = nr;
  // A degree of -1 read from the file is refused here, so the terminators
  // above are the only ones.
  if (use == code_file_use::ensemble) {
    CheckEnsemble(e.lambda_degree, e.lambda_weight, nl, e.rho_degree, e.rho_weight, nr);
  }
  CheckFieldDecodes(e.symbol_mapping.q);
}

void LDPC_Code::GenerateGraph(int block_length, run_seeding& seeding,
                              const std::function<void(const graph_sizes&)>& before_matching) {
  graph.Generate(block_length, ensemble.lambda_degree, ensemble.lambda_weight, ensemble.rho_degree,
                 ensemble.rho_weight, seeding, before_matching);
}
