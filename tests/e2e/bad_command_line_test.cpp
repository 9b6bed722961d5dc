// End-to-end table of command lines the option walk refuses: each is refused
// with one line on standard output, exit status 1, nothing on standard error
// and no log file, since the report destination is not chosen yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

// Every row runs with a time limit; none comes near it.
constexpr int TIME_LIMIT_SECONDS = 60;

TEST(bad_command_line_test, is_refused_on_standard_output_before_any_log) {
  const struct {
    std::vector<std::string> options;  // after "code.txt 0"
    std::string message;
  } cases[] = {
      // What is no option, or an unknown one.
      {{"-b3", "foo"}, "Invalid command line parameter #4: foo\n"},
      {{"-C5"}, "Invalid option#3: -C5\n"},
      {{"-"}, "Invalid option#3: -\n"},
      {{"-x1"}, "Invalid option#3: -x1\n"},
      // Flags take nothing behind their letter.
      {{"-dx"}, "Invalid option#3: -dx\n"},
      {{"-r1", "-g64"}, "Invalid option#4: -g64\n"},
      // Values that do not fit.
      {{"-b99999999999"}, "Option value out of range#3: -b99999999999\n"},
      {{"-r1", "-i-3000000000"}, "Option value out of range#4: -i-3000000000\n"},
      {{"-s99999999999999999999"}, "Option value out of range#3: -s99999999999999999999\n"},
      {{"-s12345678901234567890"}, "Option value out of range#3: -s12345678901234567890\n"},
      // Thread counts: a number from 0 to 1024.
      {{"-t-1"}, "Invalid thread count#3: -t-1\n"},
      {{"-r0", "-tfour"}, "Invalid thread count#4: -tfour\n"},
      {{"-t"}, "Invalid thread count#3: -t\n"},
      {{"-t1025"}, "Invalid thread count#3: -t1025\n"},
      {{"-t99999999999"}, "Option value out of range#3: -t99999999999\n"},
      // First run numbers: a number from 1.
      {{"-f0"}, "Invalid first run number#3: -f0\n"},
      {{"-f-4"}, "Invalid first run number#3: -f-4\n"},
      {{"-f"}, "Invalid first run number#3: -f\n"},
      {{"-fx"}, "Invalid first run number#3: -fx\n"},
      {{"-d", "-f0"}, "Invalid first run number#4: -f0\n"},
      {{"-f3000000000"}, "Option value out of range#3: -f3000000000\n"},
      // Decoders: a known name, NM from 1, OFFSET and CORRECTION from 0.
      {{"-mems:0"}, "Invalid decoder#3: -mems:0\n"},
      {{"-r1", "-mems:16:-1"}, "Invalid decoder#4: -mems:16:-1\n"},
      {{"-mfoo"}, "Invalid decoder#3: -mfoo\n"},
      {{"-m"}, "Invalid decoder#3: -m\n"},
      {{"-mems:8:0.5:-2"}, "Invalid decoder#3: -mems:8:0.5:-2\n"},
      {{"-mminmax:4:1"}, "Invalid decoder#3: -mminmax:4:1\n"},
      {{"-lx"}, "Invalid option#3: -lx\n"},
  };
  run_options options;
  options.timeout_seconds = TIME_LIMIT_SECONDS;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const run_directory dir;
    dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
    const process_result result =
        dir.Run(Concat({"code.txt", "0"}, c.options), build::plain, options);
    ASSERT_FALSE(result.timed_out);
    ExpectRefusedBeforeLog(dir, result, c.message);
  }
}

}  // namespace

namespace {

// NM above q is known only once the code file is read: refused through the
// report, before the header, with status 1.
TEST(bad_command_line_test, decoder_wider_than_the_field_is_refused_before_the_header) {
  const run_directory dir;
  dir.Write("code.txt", ExampleText("regular_3_6_gf64.txt"));
  const process_result result = dir.Run({"code.txt", "3", "-r1", "-mminmax:65"}, build::plain);
  ExpectReport(dir, result, 1, "Invalid decoder#4: -mminmax:65\n");
}

}  // namespace
