// The decoders of the system for received data: belief propagation,
// extended min-sum and min-max, on the flooding or layered schedule, stopping
// as a real decoder does once every parity check is satisfied.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "nbldpc/graph.h"

namespace nbldpc {

namespace detail {
struct decoder_data;
}

// What decode() is given for each variable node, all as doubles:
enum class soft_input {
  // q natural-log likelihoods log P(y | a), entry a for symbol value a, up to
  // one constant per node.
  symbol_log_likelihoods,
  // q likelihoods P(y | a) (not negative, not all 0), up to one factor per
  // node.
  symbol_likelihoods,
  // m = log2 q log-likelihood ratios log(P(bit = 0) / P(bit = 1)) of the
  // binary image, bit 0 (the least significant bit of the symbol value)
  // first; only for q = 2^m.
  bit_llrs,
};

struct decoder_options {
  // "bp", "ems:NM:OFFSET[:CORRECTION]" or "minmax:NM", as nbldpc's -a.
  std::string algorithm = "bp";
  bool layered = false;
  // The most iterations; decoding stops earlier once the a-posteriori
  // decisions satisfy every parity check.
  int iterations = 100;
  // The decisions between tied likelihoods are drawn from a generator seeded
  // with this value at the start of every decode(), so that a frame's result
  // depends on its input alone.
  std::uint32_t tie_seed = 1;
};

struct decode_status {
  int iterations = 0;      // iterations run (0 when the input satisfied every check)
  bool satisfied = false;  // the decisions satisfy every parity check
};

struct decode_result {
  std::vector<int> decisions;  // N symbol values
  int iterations = 0;
  bool satisfied = false;
};

// One decoder per graph, holding the messages of one frame. Every decoder
// owns its field (the graph's) and the generator that breaks ties between
// equal likelihoods; the library keeps no state of its own, so separate
// decoder objects decode at the same time on separate threads, over fields
// of any sizes, with the results they give one after another.
class decoder {
 public:
  // Throws nbldpc::error for an unknown algorithm, NM above q, or
  // iterations below 0.
  explicit decoder(const graph& code, const decoder_options& options = {});
  ~decoder();
  decoder(decoder&&) noexcept;
  decoder& operator=(decoder&&) noexcept;

  // The code length N.
  int n() const;
  // Values per variable node for `kind`: q, or m for bit_llrs.
  int values_per_symbol(soft_input kind) const;

  // Decodes one frame of N * values_per_symbol(kind) values, node by node.
  // Throws nbldpc::error for a wrong count, a value that is not a number (or,
  // for likelihoods, negative or all 0 in a node), or bit_llrs over a field
  // that is not of a power-of-two size.
  decode_result decode(std::span<const double> values,
                       soft_input kind = soft_input::symbol_log_likelihoods);
  // The same into `decisions` (N symbols); allocates nothing.
  decode_status decode(std::span<const double> values, soft_input kind, std::span<int> decisions);

  // Decodes `frames` frames laid one after another in `values` (frames * N *
  // values_per_symbol(kind) values) into `decisions` (frames * N symbols) on
  // up to `threads` threads (0: one per core), each with a decoder of its
  // own, made on first use and kept. Frame f gives what decode() gives for it
  // alone, whatever the number of threads. Throws nbldpc::error as decode()
  // does (for the first bad frame) and for a wrong count or threads below 0,
  // before anything is decoded.
  std::vector<decode_status> decode_frames(std::span<const double> values, soft_input kind,
                                           std::span<int> decisions, int frames, int threads = 1);

 private:
  // Throws nbldpc::error unless `values` is one frame for `kind`.
  void check_values(std::span<const double> values, soft_input kind) const;
  std::unique_ptr<detail::decoder_data> data_;
};

}  // namespace nbldpc
