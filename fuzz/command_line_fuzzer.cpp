// Fuzz target: the command line. The input is split at NUL bytes into the
// arguments after the program name; the code file name is scanned and the
// options are walked into the settings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "fuzz/harness.h"

namespace {

std::vector<std::string> SplitAtNul(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = {"nbldpc"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  return arguments;
}

void ReadCommandLine(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  settings s;
  if (argc < 3) {
    return;
  }
  s.code_file_name = ScanFirstWord(argv[1]);
  s.channel_parameter = argv[2];
  ReadOptions(argc, argv.data(), s);
  IsStandardErrorName(s.log_file_name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PrepareHarness();
  std::vector<std::string> arguments = SplitAtNul(data, size);
  RunUntilFault([&] { ReadCommandLine(arguments); });
  return 0;
}
