// The one exception type of the nbldpc library.
#pragma once

#include <stdexcept>
#include <string>

namespace nbldpc {

// Every refusal of the library: bad arguments (wrong lengths, values outside
// the field, unknown decoder names), graph files that cannot be read or do
// not parse, files that cannot be written. what() is one line of text
// without a line end, ready to be shown to a user. The library writes nothing
// to the terminal itself.
class error : public std::runtime_error {
 public:
  explicit error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace nbldpc
