// A specific code: the graph file that -a decodes in every run, its figures
// for the header, and the file into which -w writes the first run's graph.
#pragma once

#include <string>

#include "code/graph.h"
#include "driver/output_files.h"

// The graph of file `name`, which must be over the code file's field of size
// `code_q`; a polynomial that the file names makes that field current. Any
// fault ends the process with its message on the report.
bipartite_graph LoadSpecificCode(const std::string& name, const std::string& code_file_name,
                                 int code_q);

// The design rate of the matrix, 1 - M / N.
double DesignRateOf(const bipartite_graph& graph);
// Sums of the graph's own edge-perspective degree distributions: the share
// of edges on nodes of each degree, added in increasing degree.
double SumOfVariableEdgeShares(const bipartite_graph& graph);
double SumOfCheckEdgeShares(const bipartite_graph& graph);
// "Graph file = NAME, N variable nodes, M check nodes, E edges" with its line end.
std::string GraphFileLine(const std::string& name, const bipartite_graph& graph);
// The polynomial of the current field when it is not its size's default one
// (a graph file named it), else 0.
int NamedFieldPolynomial();
// "Field polynomial = P" with its line end for such a field, else empty.
std::string FieldPolynomialLine();

// The file -w writes: prepared before the header, so that a name that cannot
// be written is refused first, and written once, whole, with the graph of the
// first run. Until then an existing file keeps its content.
class graph_writer {
 public:
  // Prepares the file; "Cannot create the graph file NAME: REASON" or
  // "Cannot lock the graph file NAME: another run is writing to it" on the
  // report when that fails.
  explicit graph_writer(const std::string& name);

  // Writes `graph` over the current field, the first time only.
  void WriteOnce(const bipartite_graph& graph);

 private:
  std::string name_;
  whole_file_output file_;
  bool written_ = false;
};
