// Benchmark of the layered schedule against flooding: one decoding iteration
// of belief propagation, extended min-sum and min-max on each schedule, on
// one thread, on a regular (3,6) code over GF(q). Read the ratio
// layered / flooding of the times of one run.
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

// The decoders measured, by index; each on both schedules.
const char* const LAYERED_DECODERS[] = {"bp", "ems:16:0.5", "minmax:16"};

// One received word of the (3,6) code, decoded by the chosen decoder and
// schedule on one thread. Flooding bp is the simulator's own decoder.
struct schedule_case {
  schedule_case(int q, int block_length, const char* decoder, bool layered)
      : in(RegularCodeText(q)) {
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
    ResolveDecoderChoice(choice, q);
    if (!choice.IsFloodingBp()) {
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

  AWGN_Channel channel;
  std::istringstream in;
  run_seeding seeding;
  std::unique_ptr<LDPC_Code> code;
  std::unique_ptr<bp_decoder> bp;
  std::unique_ptr<general_decoder> general;
  std::unique_ptr<decoding_run> run;
};

// Arguments: decoder index, 1 for layered or 0 for flooding, q, N. The
// messages start again from the channel every 8 iterations, so that the
// decoder works on undecided messages throughout.
void BM_ScheduleIteration(benchmark::State& state) {
  const char* decoder = LAYERED_DECODERS[state.range(0)];
  const bool layered = state.range(1) != 0;
  schedule_case s(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)), decoder,
                  layered);
  int since_start = 0;
  for (auto _ : state) {
    if (++since_start == 8) {
      state.PauseTiming();
      s.run->InitializeMessages();
      since_start = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(s.Iterate());
  }
  state.SetLabel(std::string(decoder) + (layered ? " layered" : " flooding"));
  state.counters["edge_updates_per_s"] =
      benchmark::Counter(s.code->graph.E, benchmark::Counter::kIsIterationInvariantRate);
}

void ScheduleArguments(benchmark::internal::Benchmark* b) {
  for (int q : {16, 64}) {
    for (int d = 0; d < 3; ++d) {
      for (int layered : {0, 1}) {
        b->Args({d, layered, q, 50000});
      }
    }
  }
  // A graph whose messages stay in the caches, for where the time goes.
  for (int layered : {0, 1}) {
    b->Args({0, layered, 16, 2000});
    b->Args({0, layered, 64, 2000});
  }
}
BENCHMARK(BM_ScheduleIteration)->Apply(ScheduleArguments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
