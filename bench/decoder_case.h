// One received word of a code decoded by a chosen decoder and schedule on one
// thread, for the decoder benchmarks: flooding bp is the simulator's own
// decoder, every other choice the general decoder.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "bench/bench_support.h"
#include "channel/awgn_channel.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/report.h"
#include "common/run_seeding.h"
#include "decoder/decoder.h"
#include "decoder/decoder_choice.h"
#include "decoder/decoding_run.h"
#include "decoder/general_decoder.h"

struct decoder_case {
  // `decoder` as -m takes it; `valid` is false for a choice that q refuses
  // (an NM above q), and nothing is built then. `kernels` chooses the build
  // of every decoder but flooding bp.
  decoder_case(const std::string& code_text, int q, int block_length, const char* decoder,
               bool layered, kernel_set kernels = kernel_set::fastest)
      : in(code_text) {
    report_buffer.to_stderr = 1;
    FixCalendarTime(1000000000);
    SeedGenerator(1);
    channel = AWGN_Channel(GaussianSigma(ModerateSnrDb(q)));
    code = std::make_unique<LDPC_Code>(in);
    channel.ProcessMapping(code->ensemble.symbol_mapping);
    bp = std::make_unique<bp_decoder>();
    run = std::make_unique<decoding_run>(*code, channel, *bp, seeding);
    decoder_choice choice;
    choice.layered = layered;
    ParseDecoderChoice(decoder, choice);
    valid = ResolveDecoderChoice(choice, q);
    if (!valid) {
      return;
    }
    if (!choice.IsFloodingBp()) {
      general = std::make_unique<general_decoder>(choice, nullptr, kernels);
      run->UseDecoder(*general);
    }
    report.setstate(std::ios::badbit);
    run->BuildGraph(block_length);
    run->SendThroughChannel();
    run->InitializeMessages();
    // The first iteration writes message arrays fresh from the system, at
    // GF(256) several times as slowly as the next: it is left out of the
    // timing.
    Iterate();
    run->InitializeMessages();
  }

  double Iterate() {
    if (general) {
      return general->Iterate();
    }
    bp->CheckNodeSweep();
    return bp->VariableNodeSweep();
  }

  bool valid = true;
  AWGN_Channel channel;
  std::istringstream in;
  run_seeding seeding;
  std::unique_ptr<LDPC_Code> code;
  std::unique_ptr<bp_decoder> bp;
  std::unique_ptr<general_decoder> general;
  std::unique_ptr<decoding_run> run;
};
