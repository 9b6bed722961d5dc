// What a program reads before its header: the code file.
#include "driver/program_inputs.h"

#include <utility>

#include "common/bounded_file.h"
#include "common/fatal.h"
#include "common/report.h"

namespace {

// Far above any real code file; reading stops with a refusal beyond it.
constexpr std::size_t MAX_CODE_FILE_BYTES = std::size_t{256} << 20;

}  // namespace

// A directory or a name that cannot be opened is "Error opening file"; a
// named pipe is read once someone writes into it, and refused when nobody has
// it open for writing.
std::string ReadCodeFile(const std::string& name) {
  bounded_read file = ReadBoundedFile(name, MAX_CODE_FILE_BYTES);
  switch (file.status) {
    case bounded_read_status::read:
      break;
    case bounded_read_status::cannot_open:
      Fail("Error opening file ", name, "\n");
    case bounded_read_status::no_writer:
      Fail("Code file ", name, " is a named pipe with no writer\n");
    case bounded_read_status::too_large:
      Fail("Code file ", name, " is larger than the limit of ", MAX_CODE_FILE_BYTES, " bytes\n");
    case bounded_read_status::read_error:
      Fail("Error reading file ", name, "\n");
  }
  return std::move(file.text);
}
