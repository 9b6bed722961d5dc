// A systematic encoder for the code of a graph's parity checks.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "nbldpc/graph.h"

namespace nbldpc {

namespace detail {
struct encoder_data;
}

// Prepared once per graph by sparse elimination (no generator matrix is
// formed; a (3,6) graph of 10^5 symbols takes a few seconds), then
// encode() costs about one pass over the edges. The information symbols sit
// unchanged at information_positions() of the codeword. One object may be
// used by one thread at a time; separate objects on separate threads.
class encoder {
 public:
  explicit encoder(const graph& code);
  ~encoder();
  encoder(encoder&&) noexcept;
  encoder& operator=(encoder&&) noexcept;

  int n() const;     // codeword symbols
  int k() const;     // information symbols: n() - rank
  int rank() const;  // of the parity-check matrix
  // Increasing; information symbol i is codeword symbol positions[i].
  const std::vector<int>& information_positions() const;

  // The codeword of k() information symbols (element values in [0, q)).
  // Throws nbldpc::error for a wrong count or a value outside the field.
  std::vector<int> encode(std::span<const int> information);
  // The same into `codeword` (n() symbols); allocates nothing.
  void encode(std::span<const int> information, std::span<int> codeword);
  // The information symbols of a codeword (n() symbols): its symbols at the
  // information positions.
  std::vector<int> information_of(std::span<const int> codeword) const;
  // True when `word` (n() symbols) satisfies every parity check.
  bool is_codeword(std::span<const int> word) const;

 private:
  std::unique_ptr<detail::encoder_data> data_;
};

}  // namespace nbldpc
