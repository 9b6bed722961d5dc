// Benchmark of one decoding iteration of each decoder on one thread, as edge
// updates per second: belief propagation (flooding, its own decoder; and
// layered), extended min-sum and min-max, on a regular (3,6) code of N
// symbols and on a (2,4) code of 96 symbols, over GF(q).
#include <benchmark/benchmark.h>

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
#include "decoder/decoding_run.h"
#include "decoder/general_decoder.h"
#include "gf/gfq.h"

namespace {

// The decoders measured, by index.
const char* const DECODERS[] = {"bp", "bp-layered", "ems:16:0.5", "minmax:16", "ems:32:0.5"};

std::string CodeText(int q, bool regular_3_6) {
  if (regular_3_6) {
    return RegularCodeText(q);
  }
  std::string text = RegularCodeText(q);
  return "l 2 1.0\nr 4 1.0\n" + text.substr(text.find('m'));
}

// One received word decoded by the chosen decoder on one thread.
struct received {
  received(int q, int block_length, bool regular_3_6, int decoder_index)
      : in(CodeText(q, regular_3_6)) {
    report_buffer.to_stderr = 1;
    FixCalendarTime(1000000000);
    SeedGenerator(1);
    channel = AWGN_Channel(GaussianSigma(ModerateSnrDb(q)));
    code = std::make_unique<LDPC_Code>(in);
    channel.ProcessMapping(code->ensemble.symbol_mapping);
    bp = std::make_unique<bp_decoder>();
    run = std::make_unique<decoding_run>(*code, channel, *bp, seeding);
    const std::string name = DECODERS[decoder_index];
    if (name != "bp") {
      decoder_choice choice;
      choice.layered = name == "bp-layered";
      ParseDecoderChoice(choice.layered ? "bp" : name.c_str(), choice);
      valid = ResolveDecoderChoice(choice, q);
      if (!valid) {
        return;
      }
      general = std::make_unique<general_decoder>(choice);
      run->UseDecoder(*general);
    }
    report.setstate(std::ios::badbit);
    run->BuildGraph(block_length);
    run->SendThroughChannel();
    run->InitializeMessages();
  }

  double Iterate() {
    if (general) {
      return general->Iterate();
    }
    bp->CheckNodeSweep();
    return bp->VariableNodeSweep();
  }

  bool valid = true;  // false for an NM above q, which the simulator refuses
  AWGN_Channel channel;
  std::istringstream in;
  run_seeding seeding;
  std::unique_ptr<LDPC_Code> code;
  std::unique_ptr<bp_decoder> bp;
  std::unique_ptr<general_decoder> general;
  std::unique_ptr<decoding_run> run;
};

// Arguments: decoder index, q, N, 1 for the (3,6) code or 0 for the (2,4) one.
void BM_DecoderIteration(benchmark::State& state) {
  const int q = static_cast<int>(state.range(1));
  received r(q, static_cast<int>(state.range(2)), state.range(3) != 0,
             static_cast<int>(state.range(0)));
  if (!r.valid) {
    state.SkipWithError("NM above q");
    return;
  }
  int since_start = 0;
  for (auto _ : state) {
    if (++since_start == 8) {
      state.PauseTiming();
      r.run->InitializeMessages();
      since_start = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(r.Iterate());
  }
  state.SetLabel(DECODERS[state.range(0)]);
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(r.code->graph.E, benchmark::Counter::kIsIterationInvariantRate);
}

void DecoderArguments(benchmark::internal::Benchmark* b) {
  for (int q : {16, 64, 256}) {
    for (int d = 0; d < 5; ++d) {
      b->Args({d, q, 50000, 1});
    }
  }
  for (int d = 0; d < 5; ++d) {
    b->Args({d, 64, 96, 0});
  }
}
BENCHMARK(BM_DecoderIteration)->Apply(DecoderArguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
