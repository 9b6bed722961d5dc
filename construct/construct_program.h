// nbldpc-construct: the command line, the constructions it asks for and the
// reports it prints; the program's main writes the graph file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "code/graph.h"
#include "construct/edge_labels.h"

enum class construct_command { cycles, rank, peg, qc };

struct construct_request {
  construct_command command = construct_command::cycles;
  std::string input;   // the graph file, the code file or the base matrix
  long long size = 0;  // N for peg, Z for qc
  std::string out_file;
  std::uint64_t seed = 1;
  label_rule labels = label_rule::random;
  int girth_target = 0;  // 0: the command's default
  int q = 2;             // qc only: the field of the labels
  bool ace = false;      // peg only: ACE among the farthest check nodes
};

// The request of the command line; the usage text, a refusal or --help end
// the process.
construct_request ReadConstructRequest(int argc, char** argv);

// Reads a graph file and prints its cycles, degrees, rank and true rate.
void ReportCycles(const std::string& graph_file_name);

// Reads a graph file and prints its rank over GF(q) and its true rate, the
// quick part of the census.
void ReportRank(const std::string& graph_file_name);

// A constructed graph over GF(q) and the lines that describe it.
struct construction {
  bipartite_graph graph;
  int q = 2;
  std::vector<std::string> lines;
};

// Builds the graph that a peg or qc request asks for from the text of its
// input file; sets the field state to the graph's field.
construction Construct(const construct_request& request, const std::string& input_text);

// Prints what was built, after the file is written.
void ReportConstruction(const construct_request& request, const construction& built);
