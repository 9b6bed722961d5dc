// Test support: a code read from text, its graph for a block length and a
// decoder on it, with the clock and the seed fixed so everything repeats. The
// steps are those of the run type.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "channel/channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"
#include "decoder/decoding_run.h"

class decoder_run {
 public:
  // Builds the graph (its progress text goes to standard error) and attaches
  // a decoder on `threads` threads with the chosen kernels; every thread takes
  // part, however small the graph.
  decoder_run(const std::string& code_text, int block_length, Channel& channel, int threads = 1,
              std::uint32_t seed = 1, kernel_set kernels = kernel_set::fastest)
      : in_(code_text) {
    FixCalendarTime(1000000000);
    SeedGenerator(seed);
    code_ = std::make_unique<LDPC_Code>(in_);
    pool_ = std::make_unique<thread_pool>(threads);
    decoder_ = std::make_unique<bp_decoder>(pool_.get(), kernels, 1);
    run_ = std::make_unique<decoding_run>(*code_, channel, *decoder_, seeding_);
    run_->BuildGraph(block_length);
  }

  LDPC_Code& code() { return *code_; }
  const bipartite_graph& graph() { return code_->graph; }
  bp_decoder& decoder() { return *decoder_; }
  real_vector& inputs() { return run_->inputs(); }
  real_vector& outputs() { return run_->outputs(); }

  // Simulated outputs, then the initial messages.
  void Simulate() {
    run_->SendThroughChannel();
    run_->InitializeMessages();
  }

 private:
  std::istringstream in_;
  run_seeding seeding_;
  std::unique_ptr<LDPC_Code> code_;
  std::unique_ptr<thread_pool> pool_;
  std::unique_ptr<bp_decoder> decoder_;
  std::unique_ptr<decoding_run> run_;
};
