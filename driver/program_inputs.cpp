// What a program reads before its header: the code file.
#include "driver/program_inputs.h"

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "common/fatal.h"
#include "common/report.h"

namespace {

// Far above any real code file; reading stops with a refusal beyond it.
constexpr std::size_t MAX_CODE_FILE_BYTES = std::size_t{256} << 20;

}  // namespace

// Opens the code file and reads it whole, up to MAX_CODE_FILE_BYTES: an
// endless source such as /dev/zero is refused instead of read forever, and a
// FIFO is read like a file.
std::string ReadCodeFile(const std::string& name) {
  struct stat status;
  const bool is_directory = stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  std::ifstream in;
  if (!is_directory) {
    in.open(name, std::ios::binary);
  }
  if (is_directory || in.fail()) {
    Fail("Error opening file ", name, "\n");
  }
  std::string text;
  std::vector<char> chunk(1 << 16);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    if (text.size() + static_cast<std::size_t>(in.gcount()) > MAX_CODE_FILE_BYTES) {
      Fail("Code file ", name, " is larger than the limit of ", MAX_CODE_FILE_BYTES, " bytes\n");
    }
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    Fail("Error reading file ", name, "\n");
  }
  return text;
}
