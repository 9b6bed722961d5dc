// nbldpc::encoder: the core's systematic encoder behind the library's errors.
#include "nbldpc/encoder.h"

#include "code/encoder.h"
#include "library/graph_data.h"
#include "nbldpc/error.h"

namespace nbldpc {

namespace detail {

// The core encoder copies what it needs of the graph and works over the
// graph's field.
struct encoder_data {
  // The field reference stays valid without keeping the graph, since field objects live as long as
  // the process.
  explicit encoder_data(const graph_data& data) : core(data.graph, *data.field) {}
  systematic_encoder core;
};

}  // namespace detail

encoder::encoder(const graph& code) {
  data_ = std::make_unique<detail::encoder_data>(code.data());
}

// Defined where encoder_data is complete, which its unique_ptr needs.
encoder::~encoder() = default;
encoder::encoder(encoder&&) noexcept = default;
encoder& encoder::operator=(encoder&&) noexcept = default;

int encoder::n() const {
  return data_->core.N();
}
int encoder::k() const {
  return data_->core.K();
}
int encoder::rank() const {
  return data_->core.Rank();
}
const std::vector<int>& encoder::information_positions() const {
  return data_->core.InformationPositions();
}

// Allocates n() symbols for the span overload to fill; a refusal there passes through as its
// exception.
std::vector<int> encoder::encode(std::span<const int> information) {
  std::vector<int> codeword(static_cast<std::size_t>(n()));
  encode(information, codeword);
  return codeword;
}

void encoder::encode(std::span<const int> information, std::span<int> codeword) {
  // The core reports a refusal as text and success as an empty string; this is where the text
  // becomes an exception.
  const std::string refusal = data_->core.Encode(information, codeword);
  if (!refusal.empty()) {
    throw error(refusal);
  }
}

std::vector<int> encoder::information_of(std::span<const int> codeword) const {
  // The size check keeps every information position inside the word. Whether the word satisfies
  // the checks is not tested; is_codeword() does that.
  if (codeword.size() != static_cast<std::size_t>(n())) {
    throw error(std::to_string(codeword.size()) + " codeword symbols given, the code has " +
                std::to_string(n()));
  }
  std::vector<int> information;
  information.reserve(information_positions().size());
  // Symbols come out in the order of the positions: positions 1 and 3 of the word 4 0 2 5 give 0
  // 5.
  for (const int position : information_positions()) {
    information.push_back(codeword[position]);
  }
  return information;
}

bool encoder::is_codeword(std::span<const int> word) const {
  return data_->core.Satisfies(word);
}

}  // namespace nbldpc
