// nbldpc-construct: reads the command line, runs a construction or the
// census of a graph file's cycles, and prints the figures of the graph.
#include "construct/construct_program.h"

#include <getopt.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "code/ensemble_checks.h"
#include "code/graph_file.h"
#include "code/graph_rank.h"
#include "code/ldpc_code.h"
#include "common/fatal.h"
#include "common/report.h"
#include "construct/degree_plan.h"
#include "construct/edge_labels.h"
#include "construct/graph_cycles.h"
#include "construct/growing_graph.h"
#include "construct/peg.h"
#include "construct/qc_lifting.h"
#include "gf/gfq.h"

namespace {

// The defaults and the choice of commands are repeated here as plain text, so a change to
// DEFAULT_QC_GIRTH_TARGET, to the default q or to the option table has to be made here too.
const char* const USAGE =
    "usage: nbldpc-construct cycles FILE\n"
    "       nbldpc-construct rank FILE\n"
    "       nbldpc-construct peg CODE N --out FILE [options]\n"
    "       nbldpc-construct qc BASE Z --out FILE [options]\n"
    "Options:\n"
    "   --out FILE          the graph file to write (peg and qc)\n"
    "   --seed S            seed of the construction's draws, default: 1\n"
    "   --labels random|binary-image\n"
    "                       edge labels: uniform nonzero, or chosen for the rows'\n"
    "                       binary images and cycle cancellation, default: random\n"
    "   --girth-target G    girth to reach; peg retries, qc avoids shorter cycles,\n"
    "                       default: none for peg, 8 for qc\n"
    "   --q Q               qc: the field of the labels, default: 2\n"
    "   --ace               peg: among the farthest check nodes, those closing the\n"
    "                       cycle of the largest ACE (for irregular codes)\n";

// Cycle lengths counted from the girth on: girth, girth + 2, girth + 4.
constexpr int CENSUS_LENGTHS = 3;
// Lengths printed after a construction: girth and girth + 2.
constexpr int CONSTRUCTION_LENGTHS = 2;
constexpr long long MAX_GIRTH_TARGET = 64;
// Progressive edge growths tried for a girth target.
constexpr int PEG_ATTEMPTS = 20;
// Shift searches tried for a girth target, and the target without one.
constexpr int QC_ATTEMPTS = 20;
constexpr int DEFAULT_QC_GIRTH_TARGET = 8;
// Both size limits lie well below the largest int, so the builders can cast request.size to int
// without losing anything.
constexpr long long MAX_PEG_SIZE = 10000000;
constexpr long long MAX_CIRCULANT_SIZE = 1000000;

// Gives every complaint about the command line the same prefix and its line end. Because it is
// marked noreturn, ScanLabels can end with a call to it and needs no return value after it.
[[noreturn]] void FailRequest(const std::string& message) {
  Fail("nbldpc-construct: " + message + "\n");
}

// A whole decimal integer in [least, most].
long long ScanInteger(const std::string& what, const char* text, long long least, long long most) {
  // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
  // earlier call would make a good number look out of range.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // The tests catch, in order, text without digits, text with a tail such as "12x", a value
  // strtoll had to clamp, and a value outside the caller's range.
  if (end == text || *end != '\0' || errno == ERANGE || value < least || value > most) {
    FailRequest(what + " needs a whole number from " + std::to_string(least) + " to " +
                std::to_string(most) + ", not \"" + text + "\"");
  }
  return value;
}

label_rule ScanLabels(const std::string& text) {
  if (text == "random") {
    return label_rule::random;
  }
  if (text == "binary-image") {
    return label_rule::binary_image;
  }
  FailRequest("--labels needs random or binary-image, not \"" + text + "\"");
}

// These are the values getopt_long returns for the long options. They start at 1 and must stay
// clear of -1, '?' and ':', which ReadOptions tests for as the end of the options, an unknown
// option and a missing value.
enum option_code {
  out_option = 1,
  seed_option,
  labels_option,
  girth_option,
  q_option,
  ace_option,
  help_option
};

// Stores one option in the request. A repeated option overwrites the earlier value, so the last
// one counts. For an option without an argument, such as --ace, value is null and must not be
// read.
void ReadOption(int code, const char* value, construct_request& r) {
  switch (code) {
    case out_option:
      r.out_file = value;
      break;
    case seed_option:
      r.seed = static_cast<std::uint64_t>(ScanInteger("--seed", value, 0, 4294967295LL));
      break;
    case labels_option:
      r.labels = ScanLabels(value);
      break;
    case girth_option:
      // The least value is 4, which keeps 0 free to mean that no target was given. An odd target
      // is accepted: cycles in a bipartite graph have even length, so a target of 7 is first met
      // by girth 8.
      r.girth_target = static_cast<int>(ScanInteger("--girth-target", value, 4, MAX_GIRTH_TARGET));
      break;
    case q_option:
      // The range test comes first and the list of field sizes second, so 65 gets the message
      // about the range and 6 the one about the list. Neither lets 0 through, which
      // ReadConstructRequest uses to mean that --q was absent.
      r.q = static_cast<int>(ScanInteger("--q", value, 2, 64));
      if (r.q != 2 && r.q != 4 && r.q != 8 && r.q != 16 && r.q != 32 && r.q != 64) {
        FailRequest(std::string("--q needs 2, 4, 8, 16, 32 or 64, not \"") + value + "\"");
      }
      break;
    case ace_option:
      r.ace = true;
      break;
    default:
      break;
  }
}

// Stores the options in r and returns what is left as operands. GNU getopt_long by default moves
// operands behind the options in argv, so options may stand before, between or after them, and
// optind ends at the first operand.
std::vector<std::string> ReadOptions(int argc, char** argv, construct_request& r) {
  static const option options[] = {{"out", required_argument, nullptr, out_option},
                                   {"seed", required_argument, nullptr, seed_option},
                                   {"labels", required_argument, nullptr, labels_option},
                                   {"girth-target", required_argument, nullptr, girth_option},
                                   {"q", required_argument, nullptr, q_option},
                                   {"ace", no_argument, nullptr, ace_option},
                                   {"help", no_argument, nullptr, help_option},
                                   {nullptr, 0, nullptr, 0}};
  // Turns off getopt's own messages, since FailRequest words them here. The ":" passed as the
  // short options makes a missing value come back as ':' instead of '?', which keeps the two
  // errors apart.
  opterr = 0;
  optind = 1;
  for (;;) {
    const int code = getopt_long(argc, argv, ":", options, nullptr);
    if (code == -1) {
      break;
    }
    // For a long option optind has already moved past it, so this is the argument as it was typed,
    // for use in the messages below.
    const char* given = argv[optind - 1];
    // Acts as soon as --help is reached: a bad option before it still fails, and the options after
    // it are not looked at.
    if (code == help_option) {
      std::fputs(USAGE, stdout);
      std::exit(0);
    }
    if (code == '?') {
      FailRequest(std::string("unknown option \"") + given + "\"");
    }
    if (code == ':') {
      FailRequest(std::string("option \"") + given + "\" needs a value");
    }
    ReadOption(code, optarg, r);
  }
  return std::vector<std::string>(argv + optind, argv + argc);
}

// Needs at least one operand, because operands[0] is read without a test; ReadConstructRequest
// handles the empty case. q_given is passed separately since r.q already holds the default 2 by
// now and no longer tells whether --q was used.
void ReadOperands(const std::vector<std::string>& operands, bool q_given, construct_request& r) {
  const std::string& command = operands[0];
  if (command == "cycles" || command == "rank") {
    if (operands.size() != 2) {
      FailRequest(command + " needs one graph file");
    }
    r.command = command == "cycles" ? construct_command::cycles : construct_command::rank;
    r.input = operands[1];
    if (!r.out_file.empty()) {
      FailRequest(command + " writes no file (no --out)");
    }
    if (r.ace) {
      FailRequest("--ace is for peg only");
    }
    return;
  }
  if (command != "peg" && command != "qc") {
    FailRequest("unknown command \"" + command + "\" (cycles, rank, peg or qc)");
  }
  const bool peg = command == "peg";
  r.command = peg ? construct_command::peg : construct_command::qc;
  if (operands.size() != 3) {
    FailRequest(command + (peg ? " needs a code file and N" : " needs a base matrix file and Z"));
  }
  r.input = operands[1];
  r.size = peg ? ScanInteger("N", operands[2].c_str(), 1, MAX_PEG_SIZE)
               : ScanInteger("Z", operands[2].c_str(), 1, MAX_CIRCULANT_SIZE);
  if (r.out_file.empty()) {
    FailRequest(command + " needs --out FILE");
  }
  if (peg && q_given) {
    FailRequest("peg takes q from the code file (no --q)");
  }
  if (!peg && r.ace) {
    FailRequest("--ace is for peg only");
  }
}

std::string CountLine(const cycle_count& c) {
  std::ostringstream line;
  line << "Cycles of length " << c.length << " = " << c.total << " (through a variable node: least "
       << c.least_through << ", mean " << c.mean_through << ", most " << c.most_through << ")\n";
  return line.str();
}

// "Girth = g" and the counts of `lengths` cycle lengths from it on.
std::vector<std::string> GirthLines(const bipartite_graph& graph,
                                    const std::vector<int>& local_girths, int lengths) {
  // GirthOf gives 0 for a graph without a cycle, and then there is no length to start counting
  // from. Otherwise a girth of 6 with lengths 3 counts the cycles of length 6, 8 and 10.
  const int girth = GirthOf(local_girths);
  if (girth == 0) {
    return {"Girth = none (no cycle)\n"};
  }
  std::vector<std::string> lines{FaultText("Girth = ", girth, "\n")};
  for (const cycle_count& c : CountCycles(graph, girth, lengths)) {
    lines.push_back(CountLine(c));
  }
  return lines;
}

// "WHAT D: K NAME" lines of a histogram, in increasing D.
void PrintHistogram(const std::string& what, const std::map<int, int>& counts,
                    const std::string& name) {
  for (const auto& [value, count] : counts) {
    report << what << " " << value << ": " << count << " " << name << "\n";
  }
}

// A local girth of 0 means that no cycle passes through the node, so such nodes are kept out of
// the histogram. Local girths 6, 6, 8 and 0 give two nodes at 6, one at 8 and one without a cycle.
void PrintLocalGirths(const std::vector<int>& local_girths) {
  std::map<int, int> counts;
  int without = 0;
  for (const int g : local_girths) {
    if (g == 0) {
      ++without;
    } else {
      ++counts[g];
    }
  }
  PrintHistogram("Local girth", counts, "variable nodes");
  if (without > 0) {
    report << "No cycle through " << without << " variable nodes\n";
  }
}

void PrintDegrees(const bipartite_graph& graph) {
  std::map<int, int> variable_degrees, check_degrees;
  for (int v = 0; v < graph.N; ++v) {
    ++variable_degrees[graph.VariableDegree(v)];
  }
  for (int c = 0; c < graph.M; ++c) {
    ++check_degrees[graph.CheckDegree(c)];
  }
  PrintHistogram("Variable degree", variable_degrees, "nodes");
  PrintHistogram("Check degree", check_degrees, "nodes");
}

// Pairs of a variable and a check node joined by more than one edge.
int DoubleEdges(const bipartite_graph& graph) {
  int pairs = 0;
  for (int v = 0; v < graph.N; ++v) {
    std::map<int, int> edges_to;
    // The edges of v are the slice of variable_edges from variable_start[v] up to, but not
    // including, variable_start[v + 1], so variable_start needs an entry beyond the last node.
    // Each slice element is an edge number that edge_check turns into a check node.
    for (int i = graph.variable_start[v]; i < graph.variable_start[v + 1]; ++i) {
      ++edges_to[graph.edge_check[graph.variable_edges[i]]];
    }
    for (const auto& [check, count] : edges_to) {
      // Counts the pair once however many edges it has: edges to checks 4, 4, 4 and 9 add 1.
      pairs += count > 1 ? 1 : 0;
    }
  }
  return pairs;
}

// Sums the degrees up in one line, in increasing degree and with the count first: degrees 3, 2, 2
// for side "Variable" give "Variable degrees: 2 of 2 1 of 3".
std::string DegreeLine(const std::string& side, const std::vector<int>& degrees) {
  std::map<int, int> counts;
  for (const int d : degrees) {
    ++counts[d];
  }
  std::string line = side + " degrees:";
  for (const auto& [degree, count] : counts) {
    line += FaultText(" ", count, " of ", degree);
  }
  return line + "\n";
}

// Progressive edge growth until the girth target is met, at most
// PEG_ATTEMPTS times; the graph of the highest girth is kept (the first of
// them on a tie).
construction BuildPeg(const construct_request& request, const std::string& code_text) {
  std::istringstream in(code_text);
  // The code file decides the field for peg, so the code is read before GFq::q is checked and
  // copied into built.q.
  const LDPC_Code code(in);
  CheckFieldDecodes(GFq::q);
  const degree_plan plan = PlanDegrees(code.ensemble, static_cast<int>(request.size));
  construction built;
  built.q = GFq::q;
  built.lines.push_back(FaultText("Progressive edge growth", request.ace ? " with ACE" : "", ": ",
                                  plan.variable_degrees.size(), " variable nodes, ",
                                  plan.check_degrees.size(), " check nodes, ", plan.edges,
                                  " edges, GF(", built.q, ")\n"));
  built.lines.push_back(DegreeLine("Variable", plan.variable_degrees));
  built.lines.push_back(DegreeLine("Check", plan.check_degrees));
  if (plan.checks_adjusted) {
    built.lines.push_back("Check degrees moved by one edge to meet the edge total\n");
  }
  xoshiro256ss_generator random;
  // Seeded once, before the loop. Seeding inside it would start every attempt from the same state
  // and defeat the retries.
  random.Seed(request.seed);
  int best_girth = -1;
  int attempt = 0;
  while (attempt < PEG_ATTEMPTS) {
    ++attempt;
    bipartite_graph graph = ToBipartite(GrowEdges(plan, random, request.ace));
    const int girth = GirthOf(LocalGirths(graph));
    // A graph without cycles has girth 0 but meets any target, so it ranks as 1 << 30, above the
    // largest target of 64. Every rank is above the initial -1, so the first attempt always fills
    // built.graph.
    const int rank = girth == 0 ? 1 << 30 : girth;
    if (rank > best_girth) {
      best_girth = rank;
      built.graph = std::move(graph);
    }
    // Without a target the first graph is taken. With target 8 and girths 6, 6, 8, the first graph
    // is kept, the second is dropped as no better, and the third replaces the first and ends the
    // loop after 3 attempts.
    if (request.girth_target == 0 || rank >= request.girth_target) {
      break;
    }
  }
  if (request.girth_target != 0) {
    built.lines.push_back(
        FaultText("Girth target ", request.girth_target,
                  best_girth >= request.girth_target ? " reached" : " not reached", " in ", attempt,
                  attempt == 1 ? " attempt\n" : " attempts\n"));
  }
  // Labels are given once, after the loop, so only the kept graph gets them and the choice between
  // attempts rests on girth alone.
  LabelEdges(request.labels, built.graph, built.q, random, built.lines);
  return built;
}

// The shifts as rows of the base matrix; several circulants at one position
// are joined by '+'.
std::vector<std::string> ShiftLines(const base_matrix& base, const shift_table& shifts) {
  std::vector<std::string> lines{"Shifts:\n"};
  for (int i = 0; i < base.rows; ++i) {
    std::string line;
    for (int j = 0; j < base.columns; ++j) {
      // The table is stored row by row: with 3 columns, row 2 and column 1 are at 2 * 3 + 1 = 7.
      // The cast makes the product a std::size_t, so it is not computed in int.
      const std::vector<int>& at = shifts[static_cast<std::size_t>(i) * base.columns + j];
      // A position without a circulant prints as -1, because 0 is a shift like any other. Shifts 3
      // and 17 at one position print as "3+17".
      std::string entry = at.empty() ? "-1" : "";
      for (std::size_t k = 0; k < at.size(); ++k) {
        entry += FaultText(k == 0 ? "" : "+", at[k]);
      }
      line += (j == 0 ? "" : " ") + entry;
    }
    lines.push_back(line + "\n");
  }
  return lines;
}

// The lifting; a search of shifts that leaves cycles shorter than the girth
// target is run again, at most QC_ATTEMPTS times, and the lifting of the
// highest girth kept (the first of them on a tie).
construction BuildLifting(const construct_request& request, const std::string& base_text) {
  const int Z = static_cast<int>(request.size);
  const base_matrix base = ReadBaseMatrix(base_text, request.input, Z);
  // A request without a target still gets one here, unlike in BuildPeg, so the loop below needs no
  // test for a missing target.
  const int target = request.girth_target == 0 ? DEFAULT_QC_GIRTH_TARGET : request.girth_target;
  // The field comes from the request, not from the input file as with peg; ReadConstructRequest
  // has put 2 there if --q was absent.
  GFq::Initialize(request.q);
  construction built;
  built.q = request.q;
  built.lines.push_back(FaultText("Quasi-cyclic lifting: base ", base.rows, " x ", base.columns,
                                  ", Z = ", Z, ", GF(", built.q, ")\n"));
  xoshiro256ss_generator random;
  random.Seed(request.seed);
  int best_girth = -1;
  int attempt = 0;
  shift_table shifts;
  // With base.exponents set the lifting is made once, whatever its girth, and the line about the
  // girth target is left out below.
  while (attempt < (base.exponents ? 1 : QC_ATTEMPTS)) {
    ++attempt;
    lifting lifted = Lift(base, Z, target, random);
    bipartite_graph graph = ToBipartite(lifted.graph);
    const int girth = GirthOf(LocalGirths(graph));
    const int rank = girth == 0 ? 1 << 30 : girth;
    if (rank > best_girth) {
      best_girth = rank;
      built.graph = std::move(graph);
      // The shifts are replaced together with the graph, so the printed table describes the graph
      // that is kept and not the last one tried.
      shifts = std::move(lifted.shifts);
    }
    if (rank >= target) {
      break;
    }
  }
  built.lines.push_back(FaultText(built.graph.N, " variable nodes, ", built.graph.M,
                                  " check nodes, ", built.graph.E, " edges\n"));
  if (!base.exponents) {
    built.lines.push_back(FaultText("Girth target ", target,
                                    best_girth >= target ? " reached" : " not reached", " in ",
                                    attempt, attempt == 1 ? " attempt\n" : " attempts\n"));
  }
  for (const std::string& line : ShiftLines(base, shifts)) {
    built.lines.push_back(line);
  }
  LabelEdges(request.labels, built.graph, built.q, random, built.lines);
  return built;
}

}  // namespace

construct_request ReadConstructRequest(int argc, char** argv) {
  construct_request r;
  // Marks --q as not given; ReadOption can only store 2 to 64. Once the mark has been read into
  // q_given, the default 2 takes its place, so the returned request holds a usable field size.
  r.q = 0;
  const std::vector<std::string> operands = ReadOptions(argc, argv, r);
  const bool q_given = r.q != 0;
  r.q = q_given ? r.q : 2;
  if (operands.empty()) {
    std::fputs(USAGE, stdout);
    std::fflush(stdout);
    ExitWithFailure();
  }
  ReadOperands(operands, q_given, r);
  return r;
}

namespace {

// Reads a graph file, sets the field state to its field and prints its line
// "Graph file = NAME, N variable nodes, M check nodes, E edges, GF(q)".
graph_file LoadAndDescribe(const std::string& graph_file_name) {
  graph_file file = LoadGraphFile(graph_file_name);
  if (!file.ok) {
    // The loader's message is passed on as it stands, without the prefix FailRequest would add.
    Fail(file.error);
  }
  GFq::Initialize(file.q);
  const bipartite_graph& graph = file.graph;
  report << "Graph file = " << graph_file_name << ", " << graph.N << " variable nodes, " << graph.M
         << " check nodes, " << graph.E << " edges, GF(" << file.q << ")\n";
  return file;
}

// Takes only the graph, without its q. Both callers get that graph from LoadAndDescribe, which has
// set the field state by then; a new caller has to do the same.
void PrintRank(const bipartite_graph& graph) {
  report << "Rank = " << GraphRank(graph) << "\n";
  report << "True rate = " << TrueRateOf(graph) << "\n";
}

}  // namespace

void ReportCycles(const std::string& graph_file_name) {
  const graph_file file = LoadAndDescribe(graph_file_name);
  const bipartite_graph& graph = file.graph;
  // Computed once and used twice, for the girth lines and for the histogram of local girths.
  const std::vector<int> local_girths = LocalGirths(graph);
  for (const std::string& line : GirthLines(graph, local_girths, CENSUS_LENGTHS)) {
    report << line;
  }
  PrintLocalGirths(local_girths);
  PrintDegrees(graph);
  report << "Double edges = " << DoubleEdges(graph) << "\n";
  PrintRank(graph);
}

void ReportRank(const std::string& graph_file_name) {
  // The temporary graph_file lives until the end of this full expression, so its graph stays valid
  // throughout PrintRank.
  PrintRank(LoadAndDescribe(graph_file_name).graph);
}

// Prints nothing itself: the text gathers in built.lines for ReportConstruction. Any command other
// than peg is built as a lifting, so the caller must keep cycles and rank away from here.
construction Construct(const construct_request& request, const std::string& input_text) {
  // The time covers reading the input text, all attempts, the labelling and the final cycle count.
  // The steady clock keeps it unaffected by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  construction built = request.command == construct_command::peg
                           ? BuildPeg(request, input_text)
                           : BuildLifting(request, input_text);
  const std::vector<int> local_girths = LocalGirths(built.graph);
  for (const std::string& line : GirthLines(built.graph, local_girths, CONSTRUCTION_LENGTHS)) {
    built.lines.push_back(line);
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // Differs from run to run, so two constructions with the same seed should be compared without
  // this line.
  built.lines.push_back(FaultText("Time = ", seconds.count(), " s\n"));
  return built;
}

// Writes the gathered lines in the order they were added; each one already carries its line end.
void ReportConstruction(const construct_request& request, const construction& built) {
  (void)request;
  for (const std::string& line : built.lines) {
    report << line;
  }
}
