// A specific code: reading the graph file of -a and writing that of -w.
#include "driver/specific_code.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "code/graph_file.h"
#include "common/fatal.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"

// Connects graph files to the current field and the report. LoadSpecificCode checks a graph
// against the code file's field size and may install the polynomial that the graph names.
// NamedFieldPolynomial reads that shared GFq state back for the header line and for the written
// file, so both depend on the field being set first. The writer opens its file on construction and
// fills it in WriteOnce. Faults leave through Fail, which does not return.
bipartite_graph LoadSpecificCode(const std::string& name, const std::string& code_file_name,
                                 int code_q) {
  graph_file read = LoadGraphFile(name);
  if (!read.ok) {
    Fail(read.error);
  }
  if (read.q != code_q) {
    Fail("Graph file ", name, ": q = ", read.q, " differs from q = ", code_q, " of the code file ",
         code_file_name, "\n");
  }
  // Zero means that the file names no polynomial, so the current field stays as it is.
  if (read.polynomial != 0) {
    GFq::Initialize(read.q, read.polynomial);
  }
  // More checks than symbols give no code: the rate would be negative, and
  // the channel's limit for it has no meaning.
  const double rate = DesignRateOf(read.graph);
  // M = N gives exactly 0 and passes; N = 4 with M = 5 gives -0.25 and is refused.
  if (rate < 0.0) {
    Fail("Graph file ", name, ": design rate ", rate, " is below 0 (M = ", read.graph.M,
         " check nodes, N = ", read.graph.N, " variable nodes)\n");
  }
  // A member of a local is not moved implicitly on return; without std::move the graph's vectors
  // would be copied.
  return std::move(read.graph);
}

double DesignRateOf(const bipartite_graph& graph) {
  // The cast keeps the division from truncating: M = 3, N = 6 gives 0.5, not 1.
  return 1.0 - static_cast<double>(graph.M) / graph.N;
}

namespace {

// Edges per node degree of `count` nodes whose ranges start at `start`. A
// graph without edges has no shares, and their sum is 0.
double SumOfEdgeShares(const std::vector<int>& start, int count, int edges) {
  if (edges == 0) {
    return 0.0;
  }
  // The ordered map fixes the order of the additions, and with it the rounding. Degrees 2, 2, 3
  // over 7 edges give 4/7 + 3/7.
  std::map<int, long long> edges_of_degree;
  for (int n = 0; n < count; ++n) {
    const int degree = start[n + 1] - start[n];
    edges_of_degree[degree] += degree;
  }
  double sum = 0.0;
  for (const auto& [degree, on_degree] : edges_of_degree) {
    sum += static_cast<double>(on_degree) / edges;
  }
  return sum;
}

}  // namespace

double SumOfVariableEdgeShares(const bipartite_graph& graph) {
  return SumOfEdgeShares(graph.variable_start, graph.N, graph.E);
}

double SumOfCheckEdgeShares(const bipartite_graph& graph) {
  return SumOfEdgeShares(graph.check_start, graph.M, graph.E);
}

std::string GraphFileLine(const std::string& name, const bipartite_graph& graph) {
  return FaultText("Graph file = ", name, ", ", graph.N, " variable nodes, ", graph.M,
                   " check nodes, ", graph.E, " edges\n");
}

int NamedFieldPolynomial() {
  // The null test must come first, since the field may not be set up yet; that case also gives 0.
  return GFq::field != nullptr && !GFq::field->HasDefaultPolynomial() ? GFq::polynomial : 0;
}

std::string FieldPolynomialLine() {
  const int polynomial = NamedFieldPolynomial();
  return polynomial == 0 ? std::string() : FaultText("Field polynomial = ", polynomial, "\n");
}

namespace {

[[noreturn]] void RefuseHeldGraphFile(const std::string& name) {
  Fail("Cannot lock the graph file ", name, ": another run is writing to it\n");
}

}  // namespace

graph_writer::graph_writer(const std::string& name) : name_(name) {
  switch (file_.Open(name)) {
    case whole_file_output::status::opened:
      return;
    case whole_file_output::status::held_elsewhere:
      RefuseHeldGraphFile(name);
    case whole_file_output::status::fifo_without_reader:
      Fail("Cannot create the graph file ", name, ": ", FIFO_WITHOUT_READER, "\n");
    case whole_file_output::status::failed:
      Fail("Cannot create the graph file ", name, ": ", std::strerror(file_.error()), "\n");
  }
}

void graph_writer::WriteOnce(const bipartite_graph& graph) {
  if (written_) {
    return;
  }
  // Set before the write, so later calls return at once.
  written_ = true;
  // The text takes its q and polynomial from the current field, not from the graph.
  const int error = file_.Complete(WriteGraphFile(graph, GFq::q, NamedFieldPolynomial()));
  if (error == EWOULDBLOCK) {
    RefuseHeldGraphFile(name_);
  }
  if (error != 0) {
    Fail("Cannot write the graph file ", name_, ": ", std::strerror(error), "\n");
  }
}
