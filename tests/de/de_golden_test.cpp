// Golden outputs of nbldpc-de: whole evolutions and threshold searches as
// text and as JSON, the capacity limits and the channels, each the same bytes
// on one thread and on several.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// Runs the density-evolution binary once per table row and compares its whole output with a stored
// file. A row supplies the name, the code file and the arguments. ExpectGolden adds the thread
// count, runs the program in a directory of its own and compares. The one-thread run goes first
// because only it may rewrite the stored file, and the three-thread run is then held to the same
// file.
struct de_golden_case {
  const char* name;  // expected output in golden/<name>.out
  const char* code_file;
  std::vector<std::string> arguments;
};

const de_golden_case DE_GOLDEN_CASES[] = {
    {"de_gf4_gaussian_once",
     "regular_3_6_gf4.txt",
     {"9", "--population", "5000", "--iterations", "40"}},
    {"de_gf4_gaussian_threshold",
     "regular_3_6_gf4.txt",
     {"--threshold", "4:9", "--population", "5000", "--tolerance", "0.5"}},
    {"de_gf4_gaussian_threshold_json",
     "regular_3_6_gf4.txt",
     {"--threshold", "4:9", "--population", "5000", "--tolerance", "0.5", "--json"}},
    {"de_gf16_once_json",
     "regular_3_6_gf16.txt",
     {"11", "--population", "10000", "--iterations", "12", "--json"}},
    // The other decoders name themselves in the JSON results.
    {"de_gf4_ems_threshold_json",
     "regular_3_6_gf4.txt",
     {"--threshold", "4:12", "--population", "5000", "--tolerance", "0.5", "--json", "--decoder",
      "ems:4:0.5:0.1"}},
    {"de_gf16_minmax_once_json",
     "regular_3_6_gf16.txt",
     {"12", "--population", "10000", "--iterations", "30", "--json", "--decoder", "minmax:8"}},
    {"de_bsc_threshold",
     "bsc_3_4_gf4.txt",
     {"--channel", "B", "--threshold", "0.05:0.2", "--population", "5000", "--tolerance", "0.02"}},
    {"de_binary_image_threshold",
     "regular_3_6_gf2.txt",
     {"--channel", "I", "--threshold", "0.9:1.4", "--population", "20000", "--tolerance", "0.1"}},
    {"de_gf4_limits_json", "regular_3_6_gf4.txt", {"--limits", "--json"}},
    {"de_gf64_limits", "regular_3_6_gf64.txt", {"--limits"}},
    {"de_channels_json", nullptr, {"--channels", "--json"}},
};

// The test framework finds this by argument-dependent lookup and prints the row's name on a
// failure, not the raw bytes of the struct.
void PrintTo(const de_golden_case& c, std::ostream* os) {
  *os << c.name;
}

class de_golden_test : public testing::TestWithParam<de_golden_case> {};

void ExpectGolden(const de_golden_case& c, const std::string& threads, bool update) {
  SCOPED_TRACE("--threads " + threads);
  const run_directory dir;
  std::vector<std::string> arguments;
  if (c.code_file != nullptr) {
    // The code file is copied in and passed by its bare name, because some outputs repeat that
    // argument, as --limits --json does. A full path would tie the expected file to one machine. A
    // null code_file adds no operand, which --channels requires.
    dir.Write(c.code_file, ExampleText(c.code_file));
    arguments.push_back(c.code_file);
  }
  arguments = Concat(Concat(arguments, c.arguments), {"--threads", threads});
  const process_result result = dir.Run(arguments, build::density_evolution);
  const std::string golden_path = GoldenPath(c.name);
  if (update) {
    WriteFileText(golden_path, result.out);
  }
  ExpectOutput(result, 0, ReadFileText(golden_path));
}

TEST_P(de_golden_test, whole_output_matches_the_expected_file_on_any_number_of_threads) {
  ExpectGolden(GetParam(), "1", std::getenv("NBLDPC_UPDATE_GOLDEN") != nullptr);
  // Passing false keeps an update honest: if this run could write too, a difference between one
  // and three threads would overwrite the file and go unnoticed.
  ExpectGolden(GetParam(), "3", false);
}

INSTANTIATE_TEST_SUITE_P(cases, de_golden_test, testing::ValuesIn(DE_GOLDEN_CASES),
                         [](const testing::TestParamInfo<de_golden_case>& param_info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(param_info.param.name);
                         });

}  // namespace
