// One run of a simulation, from its graph to its decoding.
#include "decoder/decoding_run.h"

#include "channel/channel.h"
#include "code/ldpc_code.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "decoder/general_decoder.h"
#include "gf/gfq.h"

const char* const REPEATED_CLOCK_WARNING =
    "Warning: this run's graph reseeded from the same clock second as the previous run's; use "
    "-d for independent runs\n";

decoding_run::decoding_run(LDPC_Code& code, Channel& channel, bp_decoder& decoder,
                           run_seeding& seeding)
    : code_(code), channel_(channel), decoder_(decoder), seeding_(seeding) {}

decode_result decoding_run::Run(const run_plan& plan, decode_observer& observer) {
  StartRun(plan.run_number);
  BuildGraph(plan.block_length);
  SendThroughChannel();
  InitializeMessages();
  if (general_ != nullptr) {
    return general_->Decode(plan.max_iterations, observer, plan.stop);
  }
  return decoder_.Decode(plan.max_iterations, observer, plan.stop);
}

// A repeatable run starts from its own seed and from none of the state that
// earlier runs leave behind.
void decoding_run::StartRun(std::uint32_t run_number) {
  if (seeding_.repeatable()) {
    seeding_.StartRun(run_number);
    decoder_.ForgetLastDecision();
    if (general_ != nullptr) {
      general_->ForgetLastDecision();
    }
  }
}

void decoding_run::UseGivenGraph(bipartite_graph graph) {
  code_.graph = std::move(graph);
  graph_given_ = true;
  given_graph_attached_ = false;
}

void decoding_run::WatchGraphs(std::function<void(const bipartite_graph&)> watch) {
  watch_ = std::move(watch);
}

void decoding_run::BuildGraph(int block_length) {
  if (graph_given_) {
    DrawCosetSymbols();
  } else {
    DrawGraph(block_length);
  }
  if (general_ != nullptr) {
    general_->Attach(code_.graph);
  } else if (!given_graph_attached_) {
    decoder_.Attach(code_.graph);
    given_graph_attached_ = graph_given_;
  }
  if (watch_) {
    watch_(code_.graph);
  }
}

// Runs that reseed from the same clock second share their matching and their
// noise samples; the report says so right after the graph's "Done".
void decoding_run::DrawGraph(int block_length) {
  code_.GenerateGraph(block_length, seeding_,
                      [this](const graph_sizes& sizes) { ReserveFor(sizes); });
  if (!seeding_.repeatable() && seeding_.ReseedRepeatedClockValue()) {
    report << REPEATED_CLOCK_WARNING;
  }
}

// A given graph keeps its nodes, edges and labels; only the coset symbols are
// drawn, in node order. A repeatable run then reseeds where a drawn graph's
// matching would start, so that codes of one block length see the same noise.
void decoding_run::DrawCosetSymbols() {
  bipartite_graph& graph = code_.graph;
  ReserveFor(graph_sizes{graph.N, graph.M, graph.E});
  report << "Starting bipartite graph...";
  for (int v = 0; v < graph.N; ++v) {
    graph.coset_symbol[v] = uniform_int(GFq::q);
  }
  if (seeding_.repeatable()) {
    seeding_.ReseedForGraphConstruction();
  }
  report << "Done\n";
}

void decoding_run::ReserveFor(const graph_sizes& sizes) {
  if (general_ != nullptr) {
    general_->Reserve(sizes);
  } else {
    decoder_.Reserve(sizes);
  }
}

void decoding_run::SendThroughChannel() {
  GetChannelInputs(code_.graph, code_.ensemble.symbol_mapping, channel_, inputs_);
  channel_.SimulateOutputs(inputs_, outputs_);
}

void decoding_run::InitializeMessages() {
  if (general_ != nullptr) {
    general_->Init_Messages(channel_, code_.ensemble.symbol_mapping, outputs_);
  } else {
    decoder_.Init_Messages(channel_, code_.ensemble.symbol_mapping, outputs_);
  }
}

decision_errors decoding_run::CountErrors() {
  if (general_ != nullptr) {
    general_->FinalDecisions(decisions_);
  } else {
    decoder_.FinalDecisions(decisions_);
  }
  return CountDecisionErrors(code_.graph, decisions_);
}
