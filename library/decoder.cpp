// nbldpc::decoder: the core's decoders fed through a channel whose outputs
// are the caller's soft values, stopped by the parity rule.
#include "nbldpc/decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "channel/binary_image_channel.h"
#include "channel/channel.h"
#include "channel/real_vector.h"
#include "code/mapping.h"
#include "common/random.h"
#include "decoder/decoder.h"
#include "decoder/decoder_choice.h"
#include "decoder/general_decoder.h"
#include "gf/galois_field.h"
#include "library/graph_data.h"
#include "nbldpc/error.h"

namespace nbldpc {

namespace {

// A channel whose outputs are already the soft values of soft_input: it is
// only ever asked for likelihoods, never to send.
class supplied_channel : public Channel {
 public:
  // bits is 0 for a field whose size is no power of two; check_values() refuses bit_llrs there, so
  // the bit loop below is not reached with it.
  supplied_channel(const galois_field& field, int bits)
      : field_(field), q_(field.q()), bits_(bits) {}
  // Must be called before the decoder's Init_Messages, because the kind decides both how many
  // values belong to a symbol and how they are read.
  void Use(soft_input kind) { kind_ = kind; }

  const char* GetName() override { return "supplied_channel"; }
  std::ostream& PrintCapacity(double) override { return unused_; }
  void ProcessMapping(mapping&) override {}
  double SimulateOutput(double x, random_source&) override { return x; }
  double CalcProbForOutputGivenInput(double, double) override { return 1.0; }
  double CalcCapacity() override { return 0.0; }
  // For q = 16 this is 4 with bit_llrs and 16 with the two kinds that give a value for each field
  // element. It matches decoder::values_per_symbol().
  int OutputsPerSymbol() const override { return kind_ == soft_input::bit_llrs ? bits_ : q_; }

  void SymbolLikelihoods(GFq c, const mapping& map, std::span<const double> y,
                         std::span<double> result) override {
    // Likelihoods are passed through without rescaling. Entry a describes the symbol a with the
    // coset symbol c added, as a + c is what was sent.
    if (kind_ == soft_input::symbol_likelihoods) {
      for (int a = 0; a < q_; ++a) {
        result[a] = y[field_.Add(a, c.val)];
      }
      return;
    }
    SymbolLogLikelihoods(c, map, y, result);
    // Subtracting the largest value before the exponential makes the best symbol exactly 1 when it
    // is finite, and keeps large logs from overflowing. Logs of 800 and 798 give 1 and about
    // 0.135, where exp(800) would be infinite.
    const double largest = *std::max_element(result.begin(), result.begin() + q_);
    for (int a = 0; a < q_; ++a) {
      result[a] = std::exp(result[a] - largest);
    }
  }

  void SymbolLogLikelihoods(GFq c, const mapping&, std::span<const double> y,
                            std::span<double> result) override {
    for (int a = 0; a < q_; ++a) {
      // The caller's values are indexed by the sent symbol, the result by the symbol before the
      // coset shift, so each entry is looked up at a + c.
      const int sent = field_.Add(a, c.val);
      switch (kind_) {
        case soft_input::symbol_log_likelihoods:
          result[a] = y[sent];
          break;
        case soft_input::symbol_likelihoods:
          // A likelihood of 0 becomes minus infinity directly, without taking the log of 0;
          // check_values() has already refused negative values and NaN.
          result[a] = y[sent] > 0.0 ? std::log(y[sent]) : -std::numeric_limits<double>::infinity();
          break;
        case soft_input::bit_llrs: {
          double total = 0.0;
          for (int i = 0; i < bits_; ++i) {
            // The same half-ratio sum as in symbol_log_likelihoods_from_bits(), here for one
            // symbol whose m values start at y[0].
            total += BitLevel(sent, i) * y[i] * 0.5;
          }
          result[a] = total;
          break;
        }
      }
    }
  }

 private:
  // Held by reference: the field objects are shared and live as long as the process.
  const galois_field& field_;
  int q_;
  int bits_;
  soft_input kind_ = soft_input::symbol_log_likelihoods;
  // Exists only so that PrintCapacity has a stream to return.
  std::ostringstream unused_;
};

// Decode() takes an observer, but the library reports no progress; decode() reads the iteration
// count from the returned run instead.
class quiet_observer : public decode_observer {
 public:
  void InitialRate(double) override {}
  void Iteration(int, double) override {}
};

}  // namespace

namespace detail {

// All the state of one decoder, kept on the heap so that moving a nbldpc::decoder leaves the
// addresses of its parts unchanged. Members are initialized in the order of declaration: code must
// come before field, and field before channel. The decoders are declared after field and ties, on
// which they are built, so they are destroyed first.
struct decoder_data {
  decoder_data(const nbldpc::graph& graph, const decoder_choice& decoder_choice,
               int bits_per_symbol)
      : code_graph(graph),
        code(graph.shared_data()),
        field(*code->field),
        choice(decoder_choice),
        channel(field, bits_per_symbol) {}
  // Kept, together with options, to build the helpers of decode_frames() as equals of this
  // decoder.
  nbldpc::graph code_graph;
  // Shares ownership of the graph the decoder is attached to, so the caller may drop its own graph
  // object.
  std::shared_ptr<const graph_data> code;
  const galois_field& field;
  decoder_options options;
  decoder_choice choice;
  int iterations = 0;
  std::uint32_t tie_seed = 1;
  // Bits per symbol, or 0 if q is no power of two; the 0 is what makes check_values() refuse
  // bit_llrs.
  int bits = 0;
  owned_source ties;  // seeded with tie_seed at every decode()
  // Exactly one of bp and general is set by the constructor, and decode() chooses its branch by
  // testing bp.
  std::unique_ptr<bp_decoder> bp;
  std::unique_ptr<general_decoder> general;
  supplied_channel channel;
  mapping map;
  real_vector outputs;
  std::vector<symbol_value> decisions;
  // The decoders of the other threads of decode_frames().
  std::vector<std::unique_ptr<nbldpc::decoder>> helpers;
};

}  // namespace detail

decoder::decoder(const graph& code, const decoder_options& options) {
  const int q = code.q();
  decoder_choice choice;
  choice.layered = options.layered;
  // The text is parsed first and then resolved against q; the second call is skipped if the first
  // fails, and either failure gives the same message.
  if (!ParseDecoderChoice(options.algorithm.c_str(), choice) || !ResolveDecoderChoice(choice, q)) {
    throw error("invalid decoder \"" + options.algorithm + "\" for GF(" + std::to_string(q) +
                "): bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM with NM from 1 to q");
  }
  if (options.iterations < 0) {
    throw error("the number of iterations must not be negative");
  }
  // For q = 16 this is 4, for q = 7 it is 0.
  const int bits = (q & (q - 1)) == 0 ? std::countr_zero(static_cast<unsigned>(q)) : 0;
  data_ = std::make_unique<detail::decoder_data>(code, choice, bits);
  data_->options = options;
  data_->iterations = options.iterations;
  data_->tie_seed = options.tie_seed;
  data_->bits = bits;
  // Only q is filled in: the supplied channel reads no levels from the mapping.
  data_->map.q = q;
  // Refers to the graph inside data_->code, not to the argument, so it stays valid for as long as
  // this decoder holds its data.
  const bipartite_graph& g = data_->code->graph;
  if (choice.IsFloodingBp()) {
    data_->bp = std::make_unique<bp_decoder>(data_->field, data_->ties);
    data_->bp->Reserve({g.N, g.M, g.E});
    data_->bp->Attach(g);
  } else {
    data_->general = std::make_unique<general_decoder>(data_->field, data_->ties, choice);
    data_->general->Reserve({g.N, g.M, g.E});
    data_->general->Attach(g);
  }
}

// Defined here, where decoder_data is a complete type, as destroying or moving its unique_ptr
// requires.
decoder::~decoder() = default;
decoder::decoder(decoder&&) noexcept = default;
decoder& decoder::operator=(decoder&&) noexcept = default;

int decoder::n() const {
  return data_->code->graph.N;
}

int decoder::values_per_symbol(soft_input kind) const {
  return kind == soft_input::bit_llrs ? data_->bits : data_->code->q;
}

// Allocates one decision per symbol and leaves all checks to the overload that writes into a span.
decode_result decoder::decode(std::span<const double> values, soft_input kind) {
  decode_result result;
  result.decisions.resize(static_cast<std::size_t>(data_->code->graph.N));
  const decode_status status = decode(values, kind, result.decisions);
  result.iterations = status.iterations;
  result.satisfied = status.satisfied;
  return result;
}

void decoder::check_values(std::span<const double> values, soft_input kind) const {
  const detail::decoder_data& d = *data_;
  const int N = d.code->graph.N;
  const int q = d.code->q;
  // Has to come before the size check: with bits at 0 the expected number of values would be 0 and
  // the message would mislead.
  if (kind == soft_input::bit_llrs && d.bits == 0) {
    throw error("bit log-likelihood ratios need a field of 2^m elements, not GF(" +
                std::to_string(q) + ")");
  }
  const int per_symbol = values_per_symbol(kind);
  // Widened before the multiplication so that the product is not limited to the range of int.
  const std::size_t expected = static_cast<std::size_t>(N) * static_cast<std::size_t>(per_symbol);
  if (values.size() != expected) {
    throw error(std::to_string(values.size()) + " soft values given, the code takes " +
                std::to_string(expected) + " (" + std::to_string(per_symbol) + " for each of " +
                std::to_string(N) + " symbols)");
  }
  for (int v = 0; v < N; ++v) {
    bool possible = false;
    for (int i = 0; i < per_symbol; ++i) {
      const double x = values[static_cast<std::size_t>(v) * per_symbol + i];
      // Likelihoods must be finite and not negative. The two logarithmic kinds refuse only NaN, so
      // an infinite value is accepted as certainty.
      const bool valid =
          kind == soft_input::symbol_likelihoods ? std::isfinite(x) && x >= 0.0 : !std::isnan(x);
      if (!valid) {
        throw error("soft value " +
                    std::to_string(static_cast<std::size_t>(v) * per_symbol + i + 1) + " (symbol " +
                    std::to_string(v + 1) + ") is not " +
                    (kind == soft_input::symbol_likelihoods ? "a finite likelihood" : "a number"));
      }
      // A symbol whose likelihoods are all 0 would leave the decoder no possible value. The other
      // kinds set this to true at once, since no log value of theirs is refused for its size.
      possible = possible || x > 0.0 || kind != soft_input::symbol_likelihoods;
    }
    if (!possible) {
      throw error("the likelihoods of symbol " + std::to_string(v + 1) + " are all 0");
    }
  }
}

decode_status decoder::decode(std::span<const double> values, soft_input kind,
                              std::span<int> decisions) {
  detail::decoder_data& d = *data_;
  const int N = d.code->graph.N;
  // Both checks come before any state is changed, so a refused call leaves the decoder and the
  // caller's decisions as they were.
  check_values(values, kind);
  if (decisions.size() != static_cast<std::size_t>(N)) {
    throw error("room for " + std::to_string(decisions.size()) + " decisions, the code has " +
                std::to_string(N) + " symbols");
  }
  const std::size_t expected = values.size();
  // The kind must be set before Init_Messages asks the channel for likelihoods of these values.
  d.channel.Use(kind);
  d.outputs.Resize(static_cast<int>(expected));
  std::copy(values.begin(), values.end(), d.outputs.elements);
  // Seeding again on every call starts the ties from the same point, so a frame's outcome does not
  // depend on how many were decoded before it. decode_frames() relies on this when it spreads
  // frames over several decoders.
  d.ties.SeedWithValue(d.tie_seed);
  quiet_observer observer;
  ::decode_result run;
  if (d.bp) {
    // The decision of the previous frame is dropped before the new messages are set up; the
    // general decoder below follows the same order.
    d.bp->ForgetLastDecision();
    d.bp->Init_Messages(d.channel, d.map, d.outputs);
    run = d.bp->Decode(d.iterations, observer, stop_rule::parity);
    d.bp->FinalDecisions(d.decisions);
  } else {
    d.general->ForgetLastDecision();
    d.general->Init_Messages(d.channel, d.map, d.outputs);
    run = d.general->Decode(d.iterations, observer, stop_rule::parity);
    d.general->FinalDecisions(d.decisions);
  }
  std::copy(d.decisions.begin(), d.decisions.end(), decisions.begin());
  decode_status status;
  // The count is the number of rates the run recorded, not the limit in d.iterations.
  status.iterations = static_cast<int>(run.rates.size());
  status.satisfied = run.stop == stop_reason::satisfied;
  return status;
}

std::vector<decode_status> decoder::decode_frames(std::span<const double> values, soft_input kind,
                                                  std::span<int> decisions, int frames,
                                                  int threads) {
  if (frames < 0 || threads < 0) {
    throw error("the numbers of frames and threads must not be negative");
  }
  const std::size_t N = static_cast<std::size_t>(n());
  const std::size_t per_frame = N * static_cast<std::size_t>(values_per_symbol(kind));
  const std::size_t count = static_cast<std::size_t>(frames);
  // Sizes are checked for all frames at once. With 100 symbols, bit values for q = 16 and 3
  // frames, this wants 1200 soft values and room for 300 decisions.
  if (values.size() != count * per_frame || decisions.size() != count * N) {
    throw error(std::to_string(values.size()) + " soft values and room for " +
                std::to_string(decisions.size()) + " decisions given, " + std::to_string(frames) +
                " frames take " + std::to_string(count * per_frame) + " and " +
                std::to_string(count * N));
  }
  // Every frame is checked before the first is decoded, so bad input in a late frame leaves
  // decisions untouched. The error is thrown again with the number of the frame, counted from 1,
  // in front.
  for (std::size_t f = 0; f < count; ++f) {
    try {
      check_values(values.subspan(f * per_frame, per_frame), kind);
    } catch (const error& refusal) {
      throw error("frame " + std::to_string(f + 1) + ": " + refusal.what());
    }
  }
  // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // No more workers than frames, but at least one: 8 threads for 3 frames give 3 workers, and 0
  // frames still give worker 0, which then finds nothing to do.
  const int workers = std::max(1, std::min(threads == 0 ? cores : threads, frames));
  detail::decoder_data& d = *data_;
  // Worker 0 is this decoder, so one helper fewer than workers is needed. Helpers stay for later
  // calls and are only added to, never removed here.
  while (d.helpers.size() + 1 < static_cast<std::size_t>(workers)) {
    d.helpers.push_back(std::make_unique<decoder>(d.code_graph, d.options));
  }
  std::vector<decode_status> statuses(count);
  // One slot per worker, so no lock is needed. An exception that left a thread's function would
  // end the process, so it is stored and thrown again after the joins.
  std::vector<std::exception_ptr> faults(static_cast<std::size_t>(workers));
  // Worker w decodes frames w, w + workers, ...: each frame's result is its own.
  auto work = [&](int w) {
    // decode() writes to its decoder's channel, messages and generator, so no two workers may
    // share a decoder.
    decoder& own = w == 0 ? *this : *d.helpers[static_cast<std::size_t>(w) - 1];
    try {
      // With 3 workers and 8 frames, worker 1 takes frames 1, 4 and 7. The subspans of different
      // frames do not overlap, so the workers write to separate parts of decisions and statuses.
      for (std::size_t f = static_cast<std::size_t>(w); f < count;
           f += static_cast<std::size_t>(workers)) {
        statuses[f] =
            own.decode(values.subspan(f * per_frame, per_frame), kind, decisions.subspan(f * N, N));
      }
    } catch (...) {
      faults[static_cast<std::size_t>(w)] = std::current_exception();
    }
  };
  std::vector<std::thread> others;
  others.reserve(static_cast<std::size_t>(workers) - 1);
  for (int w = 1; w < workers; ++w) {
    others.emplace_back(work, w);
  }
  // The calling thread does worker 0's share itself, so a single worker starts no thread.
  work(0);
  // All threads must be joined before the faults are read and before the locals they use by
  // reference go out of scope.
  for (std::thread& t : others) {
    t.join();
  }
  // If several workers failed, the one with the lowest number is reported.
  for (const std::exception_ptr& fault : faults) {
    if (fault) {
      std::rethrow_exception(fault);
    }
  }
  return statuses;
}

}  // namespace nbldpc
