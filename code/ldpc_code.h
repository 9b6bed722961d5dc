// An LDPC code ensemble: degree distributions and mapping read from a code
// description file, the random graph of the current run and its node lists,
// and the decoding operations.
#pragma once

#include <istream>

#include "code/graph.h"
#include "code/mapping.h"

class Channel;
struct real_vector;
struct decoder_workspace;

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
  node_list<variable_node> variable_list;
  node_list<check_node> check_list;

  void GetFromFile(std::istream& in);
  // Sum of weight / degree over the l entries: variable nodes per edge.
  double SumLambdaOverDegree() const;
  // Sum of weight / degree over the r entries: check nodes per edge.
  double SumRhoOverDegree() const;
  // Design rate in field symbols per channel use.
  double Rate() const;

  // Builds the run's graph and fills both node lists.
  void GenerateGraph();

  // Channel inputs: the level of every listed variable node's coset symbol.
  void GetChannelInputs(real_vector& inputs);
  // Initial messages of every listed variable node from the channel outputs.
  void Init_Messages(const real_vector& outputs);

  // Decodes the current run, writing the initial rate and one progress line
  // per iteration; returns the last rightbound rate (the initial rate when no
  // iteration runs).
  double Decode(int max_iterations);
  // The sweeps and rates of one iteration; `workspace` is the decoder's
  // scratch storage, sized for the largest check degree of the graph.
  void CheckNodeSweep(decoder_workspace& workspace);
  void VariableNodeSweep(decoder_workspace& workspace);
  double InitialSER();
  double RightboundSER();
};
