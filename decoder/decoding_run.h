// One run of a simulation, in its fixed order: the graph (the decoder reserves
// its arrays before the matching, so a block length too large for memory fails
// before the long part), the decoder attached to it, the channel inputs of the
// coset symbols, the channel outputs, the initial messages, the decoding.
// Every program, test and benchmark that decodes goes through this type.
#pragma once

#include <cstdint>
#include <functional>

#include "channel/real_vector.h"
#include "decoder/decision_errors.h"
#include "decoder/decoder.h"

class general_decoder;

class LDPC_Code;
class run_seeding;

// What a run needs besides its parts.
struct run_plan {
  std::uint32_t run_number = 1;
  int block_length = 0;
  int max_iterations = 0;
  stop_rule stop = stop_rule::rightbound;
};

// The warning written after the graph of a run that reseeded from the same
// clock second as the run before it.
extern const char* const REPEATED_CLOCK_WARNING;

class decoding_run {
 public:
  // The parts must outlive the run; the run owns the channel's two vectors.
  decoding_run(LDPC_Code& code, Channel& channel, bp_decoder& decoder, run_seeding& seeding);

  // Every later run decodes with `general` (which must outlive the run)
  // instead of the flooding belief-propagation decoder.
  void UseDecoder(general_decoder& general) {
    general_ = &general;
    given_graph_attached_ = false;
  }

  // Every later run decodes `graph` (a specific code over the current field)
  // instead of drawing one: each run draws only its coset symbols (and, when
  // repeatable, reseeds where the matching would start).
  void UseGivenGraph(bipartite_graph graph);

  // `watch` sees the graph of every later run right after its construction.
  void WatchGraphs(std::function<void(const bipartite_graph&)> watch);

  // The whole run; the decoder reports its rates to `observer`.
  decode_result Run(const run_plan& plan, decode_observer& observer);

  // The steps of Run, for tests that look between them.
  void StartRun(std::uint32_t run_number);
  void BuildGraph(int block_length);
  void SendThroughChannel();
  void InitializeMessages();

  // The errors of the decisions of the run just decoded.
  decision_errors CountErrors();

  real_vector& inputs() { return inputs_; }
  real_vector& outputs() { return outputs_; }

 private:
  void ReserveFor(const graph_sizes& sizes);
  void DrawGraph(int block_length);
  void DrawCosetSymbols();

  LDPC_Code& code_;
  Channel& channel_;
  bp_decoder& decoder_;
  general_decoder* general_ = nullptr;
  run_seeding& seeding_;
  bool graph_given_ = false;
  // The given graph's connections are laid out in the flooding decoder once:
  // later runs change only its coset symbols, which the decoder does not keep.
  bool given_graph_attached_ = false;
  std::function<void(const bipartite_graph&)> watch_;
  real_vector inputs_;
  real_vector outputs_;
  std::vector<symbol_value> decisions_;
};
