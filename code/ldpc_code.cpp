// The code record: reading the code description file into the degree tables
// and the mapping, the degree sums and design rate, and the run's graph.
#include "code/ldpc_code.h"

#include <algorithm>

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

// Sum of weight / degree over the entries before the first degree of -1, in
// table order from 0.0.
double SumWeightOverDegree(const int* degrees, const double* weights) {
  double sum = 0.0;
  for (int i = 0; degrees[i] != -1; i++) {
    sum += weights[i] / static_cast<double>(degrees[i]);
  }
  return sum;
}

}  // namespace

LDPC_Code::LDPC_Code(std::istream& in, int p_block_length, Channel* p_channel)
    : block_length(p_block_length), channel(p_channel) {
  // Every table starts as an empty table, so no entry is ever undefined.
  std::fill(std::begin(lambda_degree), std::end(lambda_degree), -1);
  std::fill(std::begin(lambda_weight), std::end(lambda_weight), -1.0);
  std::fill(std::begin(rho_degree), std::end(rho_degree), -1);
  std::fill(std::begin(rho_weight), std::end(rho_weight), -1.0);
  GetFromFile(in);
}

LDPC_Code::~LDPC_Code() {
  check_list.Clear();
  variable_list.Clear();
  graph.Release();
}

// Reads l, r and m lines from the current position to the end of `in`. The
// loop also ends on a failed or bad stream, which can give no more input.
void LDPC_Code::GetFromFile(std::istream& in) {
  int nl = 0;
  int nr = 0;
  bool mapping_read = false;
  while (in.good()) {
    switch (in.peek()) {
      case 'l':
        ReadDegreeEntry(in, nl, MAX_LAMBDAS, lambda_degree, lambda_weight,
                        "LDPC_Code::GetFromFile: MAX_LAMBDAS exceeded\n");
        break;
      case 'r':
        ReadDegreeEntry(in, nr, MAX_RHOS, rho_degree, rho_weight,
                        "LDPC_Code::GetFromFile: MAX_RHOS exceeded\n");
        break;
      case 'm':
        // Whatever follows the last level starts the next line.
        mapping_read = true;
        symbol_mapping.GetFromFile(in);
        GFq::Initialize(symbol_mapping.q);
        break;
      default:
        SkipRestOfLine(in);
        break;
    }
  }
  if (!mapping_read) {
    Fail("mapping not defined\n");
  }
  rho_degree[nr] = -1;
  rho_weight[nr] = -1.0;
  lambda_degree[nl] = -1;
  lambda_weight[nl] = -1.0;
  // A degree of -1 read from the file is refused here, so the terminators
  // above are the only ones.
  CheckEnsemble(lambda_degree, lambda_weight, nl, rho_degree, rho_weight, nr);
  CheckFieldDecodes(symbol_mapping.q);
}

double LDPC_Code::SumLambdaOverDegree() const {
  return SumWeightOverDegree(lambda_degree, lambda_weight);
}

double LDPC_Code::SumRhoOverDegree() const {
  return SumWeightOverDegree(rho_degree, rho_weight);
}

double LDPC_Code::Rate() const {
  return 1.0 - SumRhoOverDegree() / SumLambdaOverDegree();
}

void LDPC_Code::GenerateGraph() {
  graph.Generate(block_length, lambda_degree, lambda_weight, rho_degree, rho_weight,
                 &symbol_mapping);
  variable_list.ListAll(graph.variable_nodes, graph.N);
  check_list.ListConnected(graph.check_nodes, graph.M);
}
