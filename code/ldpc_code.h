// An LDPC code ensemble: degree distributions and mapping read from a code
// description file, and the random graph of the current run.
#pragma once

#include <functional>
#include <istream>

#include "code/graph.h"
#include "code/mapping.h"

class Channel;

inline constexpr int MAX_LAMBDAS = 1000;
inline constexpr int MAX_RHOS = 1000;

class LDPC_Code {
 public:
  // Reads the whole code file from `in`; any fault ends the process.
  LDPC_Code(std::istream& in, int p_block_length, Channel* p_channel);
  ~LDPC_Code();
  LDPC_Code(const LDPC_Code&) = delete;
  LDPC_Code& operator=(const LDPC_Code&) = delete;

  bipartite_graph graph;
  int lambda_degree[MAX_LAMBDAS + 1];  // ended by -1
  double lambda_weight[MAX_LAMBDAS + 1];
  int rho_degree[MAX_RHOS + 1];  // ended by -1
  double rho_weight[MAX_RHOS + 1];
  int block_length = 0;
  mapping symbol_mapping;
  Channel* channel = nullptr;  // not owned

  void GetFromFile(std::istream& in);
  // Sum of weight / degree over the l entries: variable nodes per edge.
  double SumLambdaOverDegree() const;
  // Sum of weight / degree over the r entries: check nodes per edge.
  double SumRhoOverDegree() const;
  // Design rate in field symbols per channel use.
  double Rate() const;

  // Builds the run's graph from the degree tables for `block_length`
  // requested symbols; `before_matching` as in bipartite_graph::Generate.
  void GenerateGraph(const std::function<void(const graph_sizes&)>& before_matching = {});
};
