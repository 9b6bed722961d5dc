// An LDPC code: the ensemble read from a code description file, and the
// random graph of the current run built from it.
#pragma once

#include <functional>
#include <istream>

#include "code/ensemble.h"
#include "code/graph.h"

class run_seeding;

// What a code file is read for: its ensemble and mapping, or, for a specific
// code whose graph comes from elsewhere, its mapping only (the l and r lines
// are then read for their syntax, and the ensemble is not checked).
enum class code_file_use { ensemble, mapping_only };

class LDPC_Code {
 public:
  // Reads the whole code file from `in`; any fault ends the process.
  explicit LDPC_Code(std::istream& in, code_file_use use = code_file_use::ensemble);
  ~LDPC_Code();
  LDPC_Code(const LDPC_Code&) = delete;
  LDPC_Code& operator=(const LDPC_Code&) = delete;

  code_ensemble ensemble;
  bipartite_graph graph;

  void GetFromFile(std::istream& in, code_file_use use = code_file_use::ensemble);

  // Builds the run's graph from the ensemble for `block_length` requested
  // symbols, reseeding as `seeding` says; `before_matching` as in
  // bipartite_graph::Generate.
  void GenerateGraph(int block_length, run_seeding& seeding,
                     const std::function<void(const graph_sizes&)>& before_matching = {});
};
