// Test support: a code read from text, its graph for a block length and a
// decoder on it, with the clock and the seed fixed so everything repeats.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "channel/channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"

class decoder_run {
 public:
  // Builds the graph (its progress text goes to standard error) and attaches
  // a decoder on `threads` threads.
  decoder_run(const std::string& code_text, int block_length, Channel& channel, int threads = 1,
              std::uint32_t seed = 1)
      : in_(code_text), channel_(channel) {
    FixCalendarTime(1000000000);
    SeedGenerator(seed);
    ForgetLastDecision();
    code_ = std::make_unique<LDPC_Code>(in_, &channel);
    pool_ = std::make_unique<thread_pool>(threads);
    decoder_ = std::make_unique<bp_decoder>(pool_.get());
    code_->GenerateGraph(block_length,
                         [this](const graph_sizes& sizes) { decoder_->Reserve(sizes); });
    decoder_->Attach(code_->graph);
  }

  LDPC_Code& code() { return *code_; }
  const bipartite_graph& graph() { return code_->graph; }
  bp_decoder& decoder() { return *decoder_; }
  real_vector& inputs() { return inputs_; }
  real_vector& outputs() { return outputs_; }

  // The channel inputs, then `outputs` as set by `change` (given the inputs),
  // then the initial messages.
  template <class Change>
  void Transmit(Change change) {
    GetChannelInputs(code_->graph, code_->ensemble.symbol_mapping, channel_, inputs_);
    outputs_.Resize(inputs_.count);
    for (int i = 0; i < inputs_.count; ++i) {
      outputs_[i] = inputs_[i];
    }
    change(inputs_, outputs_);
    decoder_->Init_Messages(channel_, code_->ensemble.symbol_mapping, outputs_);
  }

  // Simulated outputs, then the initial messages.
  void Simulate() {
    GetChannelInputs(code_->graph, code_->ensemble.symbol_mapping, channel_, inputs_);
    channel_.SimulateOutputs(inputs_, outputs_);
    decoder_->Init_Messages(channel_, code_->ensemble.symbol_mapping, outputs_);
  }

 private:
  std::istringstream in_;
  Channel& channel_;
  std::unique_ptr<LDPC_Code> code_;
  std::unique_ptr<thread_pool> pool_;
  std::unique_ptr<bp_decoder> decoder_;
  real_vector inputs_;
  real_vector outputs_;
};
