// A plain decoder kept beside the tests: every rule written as directly as it
// reads, one message at a time, with copies where the rules copy, so that the
// fast decoder can be checked against it double for double.
#pragma once

#include <vector>

#include "code/graph.h"

namespace reference {

using msg = std::vector<double>;

// Sum in index order from 0.0; divide by a sum above 0, else 1.0 / size.
void Normalize(msg& m);
// The unscaled Walsh-Hadamard transform of 2^m entries, stage by stage, each
// stage computed from a copy of the message.
void DFT2(msg& m);

// The leftbound message of every edge of a check node from the rightbound
// messages and labels of its edges; nothing (an empty result) in a field
// without the transform.
std::vector<msg> CheckNodeUpdate(const std::vector<msg>& rightbound,
                                 const std::vector<int>& labels);

// The channel message times every leftbound message but `excluded` (-1:
// none), in edge order, normalised. With `silent_checks`, the leftbound
// messages count as all ones. A node takes these plain products while its
// degree * log2(q) is below 880 and every one of its products sums to a value
// in [2^-128, the largest double]; otherwise each of its products is formed
// carefully: before a multiplication whose largest product of two normal
// entries has an exponent e outside [-64, 64], the partial product is
// multiplied by 2^-e (held to [-1022, 1022] and to what keeps it finite).
msg CombineExcept(const msg& channel, const std::vector<msg>& leftbound, int excluded,
                  bool silent_checks);

// The hard decision with its own remembered result; draws through
// uniform_int.
class decider {
 public:
  int Decide(const msg& m);
  int remembered = 0;
};

// The whole decoder on a graph, with the messages of every edge by edge index.
class decoder {
 public:
  decoder(const bipartite_graph& graph, int q, const std::vector<msg>& channel);
  double InitialSER();
  void CheckNodeSweep();
  // The variable-node sweep, then the rightbound rate.
  double VariableNodeSweepAndRate();

  const bipartite_graph& graph;
  int q;
  bool silent_checks;
  std::vector<msg> channel;
  std::vector<msg> rightbound;
  std::vector<msg> leftbound;
  decider decisions;
};

}  // namespace reference
