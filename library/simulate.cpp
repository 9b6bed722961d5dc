// nbldpc::simulate: frames of a given code through one of nbldpc's channels,
// each seeded as nbldpc's repeatable run of its number, and their errors.
#include "nbldpc/simulate.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "channel/binary_image_channel.h"
#include "channel/channel.h"
#include "channel/channel_kinds.h"
#include "channel/real_vector.h"
#include "code/mapping.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "decoder/decision_errors.h"
#include "decoder/decoder.h"
#include "decoder/decoder_choice.h"
#include "decoder/general_decoder.h"
#include "gf/galois_field.h"
#include "library/graph_data.h"
#include "nbldpc/error.h"

namespace nbldpc {

namespace {

// XORed into a run's seed base to get a second, different seed from the same run: one for the
// coset symbols, one for the noise and the ties.
constexpr std::uint64_t GRAPH_CONSTRUCTION_BIT = 1ull << 63;

// Takes the decoder's progress reports and drops them, as only the final decisions are counted.
class quiet_observer : public decode_observer {
 public:
  void InitialRate(double) override {}
  void Iteration(int, double) override {}
};

// The channel of `letter` at `parameter` for the code, refused with
// nbldpc::error where nbldpc would end with a message.
std::unique_ptr<Channel> MakeChannel(char letter, double parameter, int q, double rate) {
  const bool binary_extension = q >= 2 && (q & (q - 1)) == 0;
  if (!binary_extension) {
    throw error("the channels of simulate() need a field of 2^m elements, not GF(" +
                std::to_string(q) + ")");
  }
  if (letter == 'I') {
    // A graph with at least as many checks as variables has a design rate of 0 or less. Only this
    // channel needs the rate, to turn Eb/N0 into sigma.
    if (!(rate > 0.0)) {
      throw error("a code of design rate " + std::to_string(rate) +
                  " gives no information bits, so Eb/N0 has no meaning");
    }
    // A parameter that is not finite gives a sigma of 0, so it falls into the same refusal as a
    // sigma that came out as 0 or infinite.
    const double sigma = std::isfinite(parameter) ? BinaryImageSigma(parameter, rate) : 0.0;
    if (!(sigma > 0.0) || !std::isfinite(sigma)) {
      throw error("Eb/N0 of " + std::to_string(parameter) + " dB gives no usable noise sigma");
    }
  } else if (letter == 'E' || letter == 'H') {
    // Both ends are allowed, and NaN fails the comparison and is refused.
    if (!(parameter >= 0.0 && parameter <= 1.0)) {
      throw error("the probability " + std::to_string(parameter) + " is outside [0, 1]");
    }
  } else {
    throw error(
        "simulate() has the channels I (binary image), E (erasure) and H (hard binary "
        "image)");
  }
  // Only I, E and H get past the branches above, so the lookup is made with one of these letters.
  return FindChannelKind(letter)->make(parameter, q, rate, nullptr);
}

// One thread's frames: its own copy of the graph (whose coset symbols every
// frame draws), generator, channel and decoder.
class frame_simulator {
 public:
  frame_simulator(const detail::graph_data& data, const decoder_choice& choice, generator_kind kind,
                  char letter, double parameter)
      : graph_(data.graph), field_(*data.field), source_(kind) {
    // The design rate counts every check as independent: 6 variables and 3 checks give 0.5.
    // simulate() has refused graphs with no variables, so the division is by a positive number.
    const double rate = 1.0 - static_cast<double>(graph_.M) / graph_.N;
    channel_ = MakeChannel(letter, parameter, field_.q(), rate);
    map_.q = field_.q();
    for (int a = 0; a < map_.q; ++a) {
      // The mapping is the identity, each field element standing for itself; the channel then
      // processes it before any frame is sent.
      map_.levels[a] = a;
    }
    channel_->ProcessMapping(map_);
    if (choice.IsFloodingBp()) {
      bp_ = std::make_unique<bp_decoder>(field_, source_);
      // Attached to this object's own copy of the graph, the one whose coset symbols Run()
      // rewrites, and not to the graph shared by all threads.
      bp_->Attach(graph_);
    } else {
      general_ = std::make_unique<general_decoder>(field_, source_, choice);
      general_->Attach(graph_);
    }
  }

  // Repeatable run `run` of `seed`: the coset symbols from the run's seed,
  // the noise and the ties from that of its graph construction.
  decision_errors Run(std::uint32_t seed, std::uint32_t run, int iterations, stop_rule rule) {
    // Everything random in a frame follows from seed and run alone, so its result does not depend
    // on which thread runs it or on what ran before.
    const std::uint64_t base = RunSeedBase(seed, run);
    source_.SeedFromMix(splitmix64(base));
    for (int v = 0; v < graph_.N; ++v) {
      graph_.coset_symbol[v] = source_.UniformInt(field_.q());
    }
    // Seeding again separates the noise from the coset draws above. The noise is drawn first and
    // the ties continue from the same generator, so swapping these steps would change every
    // result.
    source_.SeedFromMix(splitmix64(base ^ GRAPH_CONSTRUCTION_BIT));
    // Must follow the coset draw: the inputs are worked out from the graph, which now holds this
    // frame's symbols.
    GetChannelInputs(graph_, map_, *channel_, inputs_);
    outputs_.Resize(inputs_.count);
    for (int i = 0; i < inputs_.count; ++i) {
      outputs_[i] = channel_->SimulateOutput(inputs_[i], source_);
    }
    quiet_observer observer;
    if (bp_) {
      // The decoder is reused from frame to frame, so the decision of the last one is dropped
      // before the new messages are set up.
      bp_->ForgetLastDecision();
      bp_->Init_Messages(*channel_, map_, outputs_);
      bp_->Decode(iterations, observer, rule);
      bp_->FinalDecisions(decisions_);
    } else {
      general_->ForgetLastDecision();
      general_->Init_Messages(*channel_, map_, outputs_);
      general_->Decode(iterations, observer, rule);
      general_->FinalDecisions(decisions_);
    }
    // Counted against the same graph, so its coset symbols must not be drawn again before this
    // point.
    return CountDecisionErrors(field_, graph_, decisions_);
  }

 private:
  bipartite_graph graph_;
  const galois_field& field_;
  // The one generator for coset symbols, noise and ties. It is declared before the decoders that
  // are built on it, and so is destroyed after them.
  owned_source source_;
  std::unique_ptr<Channel> channel_;
  mapping map_;
  // The constructor sets exactly one of bp_ and general_; Run() tests bp_ to choose.
  std::unique_ptr<bp_decoder> bp_;
  std::unique_ptr<general_decoder> general_;
  real_vector inputs_;
  real_vector outputs_;
  std::vector<symbol_value> decisions_;
};

void Add(simulation_result& total, const decision_errors& e) {
  ++total.frames;
  // A frame counts once however many of its symbols are wrong: 3 wrong symbols add 3 to
  // symbol_errors and 1 here. A wrong frame whose checks all hold is not in unsatisfied_frames.
  total.frame_errors += e.symbol_errors > 0 ? 1 : 0;
  total.symbol_errors += e.symbol_errors;
  total.symbols += e.symbols;
  total.bit_errors += e.bit_errors;
  total.bits += e.bits;
  total.unsatisfied_frames += e.unsatisfied_checks > 0 ? 1 : 0;
}

// Called once, before any thread starts, so that a bad decoder text is refused at once and all
// workers share one resolved choice.
decoder_choice ChoiceOf(const simulation_options& options, int q) {
  decoder_choice choice;
  choice.layered = options.layered;
  if (!ParseDecoderChoice(options.algorithm.c_str(), choice) || !ResolveDecoderChoice(choice, q)) {
    throw error("invalid decoder \"" + options.algorithm + "\" for GF(" + std::to_string(q) +
                "): bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM with NM from 1 to q");
  }
  return choice;
}

}  // namespace

simulation_result simulate(const graph& code, const std::string& channel, double parameter,
                           long long frames, const simulation_options& options) {
  const detail::graph_data& data = code.data();
  const decoder_choice choice = ChoiceOf(options, data.q);
  if (frames < 0 || options.iterations < 0 || options.threads < 0) {
    throw error("the numbers of frames, iterations and threads must not be negative");
  }
  // Tests the last frame number, first_frame + frames - 1, in 64 bits: starting at 4294967295, 1
  // frame is accepted and 2 are refused. Without frames there is no last number to test.
  if (frames > 0 &&
      options.first_frame - 1ull + static_cast<unsigned long long>(frames) > 0xffffffffull) {
    throw error("frame numbers beyond 2^32 - 1");
  }
  if (channel.size() != 1) {
    throw error("the channel is one of nbldpc's letters I, E or H, not \"" + channel + "\"");
  }
  // Has to come before the rate below, which divides by the number of variables.
  if (data.graph.N == 0) {
    throw error("a graph without variable nodes cannot be simulated");
  }
  const char letter = channel[0];
  // The channel is built once and thrown away, so that a bad letter, parameter or field is refused
  // here on the calling thread, even when no frames are asked for.
  MakeChannel(letter, parameter, data.q, 1.0 - static_cast<double>(data.graph.M) / data.graph.N);
  const generator_kind kind =
      options.research_generator ? generator_kind::xoshiro256ss : generator_kind::classic;
  const stop_rule rule = options.parity_stop ? stop_rule::parity : stop_rule::rightbound;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const long long wanted = options.threads == 0 ? cores : options.threads;
  // At most one worker per frame and at least one in all: 16 threads for 5 frames give 5 workers.
  const int workers = static_cast<int>(std::max(1LL, std::min(wanted, frames)));
  // Each worker adds to its own total and stores its own fault, so the threads need no lock.
  std::vector<simulation_result> totals(static_cast<std::size_t>(workers));
  std::vector<std::exception_ptr> faults(static_cast<std::size_t>(workers));
  auto work = [&](int w) {
    try {
      // Built inside the try, so that a failure in setting up is also carried back to the caller.
      frame_simulator simulator(data, choice, kind, letter, parameter);
      // Worker w takes every workers-th frame: with 4 workers and 10 frames, worker 1 runs 1, 5
      // and 9. The cast below loses nothing, thanks to the range check above.
      for (long long k = w; k < frames; k += workers) {
        const auto run = static_cast<std::uint32_t>(options.first_frame + k);
        Add(totals[static_cast<std::size_t>(w)],
            simulator.Run(options.seed, run, options.iterations, rule));
      }
    } catch (...) {
      faults[static_cast<std::size_t>(w)] = std::current_exception();
    }
  };
  std::vector<std::thread> others;
  for (int w = 1; w < workers; ++w) {
    others.emplace_back(work, w);
  }
  // The calling thread is worker 0. The joins that follow must finish before totals and faults are
  // read.
  work(0);
  for (std::thread& t : others) {
    t.join();
  }
  simulation_result result;
  for (std::size_t w = 0; w < totals.size(); ++w) {
    // A fault in any worker discards all totals; the lowest numbered one is thrown.
    if (faults[w]) {
      std::rethrow_exception(faults[w]);
    }
    const simulation_result& t = totals[w];
    // All fields are plain counts, so the sums come out the same however the frames were split
    // among workers.
    result.frames += t.frames;
    result.frame_errors += t.frame_errors;
    result.symbol_errors += t.symbol_errors;
    result.symbols += t.symbols;
    result.bit_errors += t.bit_errors;
    result.bits += t.bits;
    result.unsatisfied_frames += t.unsatisfied_frames;
  }
  return result;
}

}  // namespace nbldpc
