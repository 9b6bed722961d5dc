// End-to-end tests of the command line: usage, options, report destinations,
// the code file and channel parameter faults, and the summary header. Each
// test runs the real nbldpc binary in a fresh temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/process_runner.h"

namespace {

// The header both opens and closes with this line, so a RULE followed directly by an error message
// shows that the header was finished and no run output came between.
const std::string RULE =
    "----------------------------------------------------------------------------\n";

// Begins after the program name, which the usage tests put in front as "usage: nbldpc". The whole
// text is compared byte for byte, so a changed default or a new option in the usage text has to be
// repeated here.
const std::string USAGE_TAIL =
    " <input file> <SNR (dB)/crossover> {<options>}\n"
    "Options: \n"
    "   -c : Channel (G)aussian, (B)SC default: G\n"
    "   -i : maximum iterations, default: 5000\n"
    "   -b : block length, default: 50000\n"
    "   -r : number of runs, default: 100\n"
    "   -s : seed (default = random, based on time)\n"
    "   -o : output log file, \"err\" means direct to stderr, default: results.txt\n"
    "   -t : threads, 0 = all cores, default: 1\n"
    "   -d : repeatable runs, each reseeded from the seed and its run number\n"
    "   -f : number of the first run, default: 1\n"
    "   -g : 64-bit generator (xoshiro256**) instead of the classic one\n";

// Edge degrees 3 and 6 give the symbol rate 1 - 3/6 = 0.5. The four levels carry log2(4) = 2 bits
// per symbol, hence the bit rate 1 in the header.
const std::string GF4_CODE = "l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n";
const std::string BSC_CODE = "l 3 1.0\nr 4 1.0\nm 4 0 1 1 0\n";

// The header of the (3,6) GF(4) code at 0 dB for the given settings texts.
std::string GaussianHeader(const std::string& iterations, const std::string& block_length,
                           const std::string& seed) {
  // At 0 dB the SNR is 10^0 = 1 and the sigma 1/sqrt(1) = 1. The capacity is log2(1 + 1) / 2 = 0.5
  // bits, or 0.25 symbols of two bits. Bit rate 1 needs an SNR of 2^(2 * 1) - 1 = 3, which is 10
  // log10(3) = 4.77121 dB. Only the three parameters may vary: another code or SNR needs other
  // numbers.
  return RULE + "Symbol Rate = 0.5 Bit Rate = 1 Iterations = " + iterations +
         "\nSum Lambda = 1 Sum Rhos = 1 Block length = " + block_length +
         " Channel = G\nSeed = " + seed +
         "\nSNR(dB) = 0 SNR = 1 Noise Sigma = 1"
         "\nCapacity at SNR (symbols per channel use) = 0.25"
         "\nCapacity at SNR (bits per channel use) = 0.5"
         "\nMinimum SNR for rate (dB) = 4.77121 (absolute value) = 3\n" +
         RULE;
}

// GoogleTest builds a new fixture for each test, so files do not pass from one test to the next,
// but they do stay between the runs within one test. Tests that loop over cases therefore see the
// results.txt of the previous case unless they remove it.
class cli_test : public testing::Test {
 protected:
  // The directory has to be set first, because Path builds on it and would otherwise name files in
  // the root directory.
  void SetUp() override {
    directory = temp.path();
    WriteFileText(Path("code.txt"), GF4_CODE);
    WriteFileText(Path("bsc.txt"), BSC_CODE);
  }

  // For the test's own file access: the test process does not work in the temporary directory,
  // while the program does and is mostly given bare names.
  std::string Path(const std::string& name) const { return directory + "/" + name; }

  // Uses the temporary directory as the working directory, so that "code.txt" is found and the
  // default results.txt lands where ExpectReport looks for it. The fixed program name keeps the
  // path of the binary out of the expected usage text.
  process_result Run(const std::vector<std::string>& arguments) {
    return RunProcess(NBLDPC_BINARY, arguments, directory, "nbldpc");
  }

  // Checks a run in file mode: the expected text on standard output and in
  // the log file, nothing on standard error.
  void ExpectReport(const process_result& result, int status, const std::string& text,
                    const std::string& log = "results.txt") {
    EXPECT_EQ(result.exit_status, status);
    EXPECT_EQ(result.out, text);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFileText(Path(log)), text);
  }

  temp_directory temp;
  std::string directory;
};

TEST_F(cli_test, fewer_than_two_arguments_write_the_usage_text_to_console_and_a_new_log) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"code.txt"}}) {
    // The log is written only where none exists, so a file left by the first case would let the
    // second one pass without having written anything. On the first pass there is nothing to
    // remove and the failure of unlink does not matter.
    unlink(Path("results.txt").c_str());
    ExpectReport(Run(arguments), 255, "usage: nbldpc" + USAGE_TAIL);
  }
}

// The log of an earlier run survives a look at the usage text, whatever
// stands under the name results.txt.
TEST_F(cli_test, usage_text_leaves_an_existing_results_txt_alone) {
  const std::string old_log = "log of an earlier run\n";
  // Leaves the log out of the comparison, because each of the three cases below has something
  // different under results.txt and checks it separately.
  const auto expect_usage_only = [&] {
    process_result result = Run({});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, "usage: nbldpc" + USAGE_TAIL);
    EXPECT_EQ(result.err, "");
  };
  WriteFileText(Path("results.txt"), old_log);
  expect_usage_only();
  EXPECT_EQ(ReadFileText(Path("results.txt")), old_log);

  unlink(Path("results.txt").c_str());
  // Opening this link for writing with creation allowed would create missing_target.txt, so the
  // absence of that file afterwards shows that the link was left alone.
  ASSERT_EQ(symlink("missing_target.txt", Path("results.txt").c_str()), 0);
  expect_usage_only();
  EXPECT_FALSE(FileExists(Path("missing_target.txt"))) << "a dangling link is not followed";

  unlink(Path("results.txt").c_str());
  ASSERT_EQ(mkdir(Path("results.txt").c_str(), 0755), 0);
  expect_usage_only();
}

// Root may create files in a read-only directory, but not in /proc.
TEST_F(cli_test, usage_text_with_an_uncreatable_results_txt_ends_as_before) {
  std::string run_directory = "/proc";
  if (geteuid() != 0) {
    run_directory = Path("locked");
    ASSERT_EQ(mkdir(run_directory.c_str(), 0555), 0);
  }
  // Calls RunProcess directly because Run is tied to the fixture's directory, where results.txt
  // could be created.
  process_result result = RunProcess(NBLDPC_BINARY, {}, run_directory, "nbldpc");
  EXPECT_EQ(result.exit_status, 1);
  const std::string cause = "Cannot open the log file results.txt: ";
  // The locked directory yields the first cause, and creating a file in /proc yields the second.
  // Which one appears depends on the user running the test.
  EXPECT_TRUE(result.err == cause + "Permission denied\n" ||
              result.err == cause + "No such file or directory\n")
      << result.err;
  EXPECT_EQ(result.out, "Reportbuf::overflow:  file not opened\n");
}

TEST_F(cli_test, header_shows_settings_in_shortest_form) {
  // With -r0 the header is the entire report, and -s77 replaces the time-based seed that would
  // change the text from run to run.
  ExpectReport(Run({"code.txt", "0", "-b300", "-s77", "-r0"}), 0,
               GaussianHeader("5000", "300", "77"));
}

TEST_F(cli_test, integer_options_scan_like_percent_d) {
  // Reading stops at the first character that is no digit, so "10x" is 10, and leading blanks are
  // skipped. Without digits the default stays: "lots" leaves 5000. A repeated option takes its
  // last value. Seeds are shown modulo 2^32: -5 becomes 4294967296 - 5 = 4294967291, and
  // 4294967297 becomes 1.
  const struct {
    std::vector<std::string> options;
    std::string iterations, seed;
  } cases[] = {
      {{"-ilots"}, "5000", "1"},        {{"-i10x"}, "10", "1"},
      {{"-i 20"}, "20", "1"},           {{"-i7", "-i8"}, "8", "1"},
      {{"-s-5"}, "5000", "4294967291"}, {{"-s4294967291"}, "5000", "4294967291"},
      {{"-s4294967297"}, "5000", "1"},
  };
  for (const auto& c : cases) {
    // The base list carries -s1 for the rows that set no seed. The row's options have to come
    // after it, since the last value of an option counts.
    std::vector<std::string> arguments = {"code.txt", "0", "-b300", "-r0", "-s1"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ExpectReport(Run(arguments), 0, GaussianHeader(c.iterations, "300", c.seed));
  }
}

TEST_F(cli_test, err_in_any_case_sends_everything_to_standard_error_only) {
  for (const std::string name : {"err", "ERR", "Err"}) {
    process_result result = Run({"code.txt", "0", "-b300", "-s77", "-r0", "-o" + name});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GaussianHeader("5000", "300", "77"));
    // Checks that the name was taken as the word for standard error and not also as a file name in
    // that spelling.
    EXPECT_FALSE(FileExists(Path(name)));
    EXPECT_FALSE(FileExists(Path("results.txt")));
  }
}

TEST_F(cli_test, other_log_names_create_that_file) {
  // The name begins with "err" but is longer, so only the whole word may select standard error.
  ExpectReport(Run({"code.txt", "0", "-b300", "-s77", "-r0", "-oerr.txt"}), 0,
               GaussianHeader("5000", "300", "77"), "err.txt");
  EXPECT_FALSE(FileExists(Path("results.txt")));
}

TEST_F(cli_test, bad_arguments_are_refused_on_standard_output_before_any_log) {
  // The number after # is the argument's position, with the code file as 1 and the channel
  // parameter as 2, so the first option is #3. The range rows exceed their types: 99999999999 is
  // above the 32-bit maximum 2147483647, -3000000000 is below -2147483648, and the twenty nines
  // are above 2^64 - 1. For -t the range message comes before the thread count message.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"code.txt", "0", "-C5"}, "Invalid option#3: -C5\n"},
      {{"code.txt", "0", "-b3", "foo"}, "Invalid command line parameter #4: foo\n"},
      {{"code.txt", "0", "-"}, "Invalid option#3: -\n"},
      {{"code.txt", "0", "-x1"}, "Invalid option#3: -x1\n"},
      {{"code.txt", "0", "-b99999999999"}, "Option value out of range#3: -b99999999999\n"},
      {{"code.txt", "0", "-r1", "-i-3000000000"}, "Option value out of range#4: -i-3000000000\n"},
      {{"code.txt", "0", "-s99999999999999999999"},
       "Option value out of range#3: -s99999999999999999999\n"},
      {{"code.txt", "0", "-t-1"}, "Invalid thread count#3: -t-1\n"},
      {{"code.txt", "0", "-r0", "-tfour"}, "Invalid thread count#4: -tfour\n"},
      {{"code.txt", "0", "-t"}, "Invalid thread count#3: -t\n"},
      {{"code.txt", "0", "-t99999999999"}, "Option value out of range#3: -t99999999999\n"},
  };
  for (const auto& c : cases) {
    process_result result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.message);
    EXPECT_EQ(result.err, "");
    // Holds for the whole loop: a log made by one row would still be there and fail the later rows
    // too.
    EXPECT_FALSE(FileExists(Path("results.txt")));
  }
}

TEST_F(cli_test, faults_after_the_log_is_open_end_with_the_message_in_both) {
  mkdir(Path("somedir").c_str(), 0755);
  WriteFileText(Path("zero.txt"), "l 3 1\nr 6 1\nm 4 0 0 0 0\n");
  WriteFileText(Path("big_q.txt"), "m 65\n");
  const std::string long_name(5000, 'x');
  // The blank file name is reported like the empty one, because only its first word counts. An SNR
  // of 1e6 dB is 10^100000, which overflows a double to infinity and gives sigma 0; -1e6 dB
  // underflows to 0 and gives sigma inf. The big_q.txt row also has a bad channel letter, so it
  // fixes the order: the code file is read first.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"nofile.txt", "0"}, "Error opening file nofile.txt\n"},
      {{"", "0"}, "Error opening file \n"},
      {{"  ", "0"}, "Error opening file \n"},
      {{"somedir", "0"}, "Error opening file somedir\n"},
      {{long_name, "0"}, "Error opening file " + long_name + "\n"},
      {{"code.txt", "0", "-cg"}, "Invalid channel selection\n"},
      {{"code.txt", "0", "-c"}, "Invalid channel selection\n"},
      {{"big_q.txt", "0", "-cx"}, "q exceeds MAX_Q in mapping:GetFromFile\n"},
      {{"code.txt", "abc"}, "Invalid channel parameter: abc is not a number\n"},
      {{"code.txt", "inf"}, "Invalid channel parameter: inf is not finite\n"},
      {{"code.txt", "nan", "-cB"}, "Invalid channel parameter: nan is not finite\n"},
      {{"bsc.txt", "1.5", "-cB"}, "BSC_Channel: crossover probability 1.5 is outside [0, 1]\n"},
      {{"bsc.txt", "-0.1", "-cB"}, "BSC_Channel: crossover probability -0.1 is outside [0, 1]\n"},
      {{"code.txt", "1e6"}, "AWGN_Channel: SNR of 1e6 dB gives the noise sigma 0\n"},
      {{"code.txt", "-1e6"}, "AWGN_Channel: SNR of -1e6 dB gives the noise sigma inf\n"},
      {{"code.txt", "0", "-cB"}, "mapping levels must be (0,1)\n"},
      {{"zero.txt", "0"}, "AWGN_Channel::ProcessMapping: mapping levels are all zero\n"},
  };
  for (const auto& c : cases) {
    // The rows share one results.txt, so this also requires each run to replace the previous log
    // instead of appending to it.
    ExpectReport(Run(c.arguments), 1, c.message);
  }
}

// With the clock fixed, so that every graph reseed repeats.
TEST_F(cli_test, thread_counts_change_nothing_in_the_output) {
  const std::vector<std::string> base = {"code.txt", "2", "-b300", "-i8", "-r2", "-s5", "-oerr"};
  const process_result one = RunProcess(NBLDPC_FIXED_CLOCK_BINARY, base, directory, "nbldpc");
  ASSERT_EQ(one.exit_status, 0) << one.err;
  // The reference run has no -t and so uses one thread. The values cover the explicit default, all
  // cores, more threads than a small machine has cores, and "3x", which is read as 3.
  for (const std::string option : {"-t1", "-t2", "-t0", "-t16", "-t3x"}) {
    std::vector<std::string> arguments = base;
    arguments.push_back(option);
    const process_result threaded =
        RunProcess(NBLDPC_FIXED_CLOCK_BINARY, arguments, directory, "nbldpc");
    EXPECT_EQ(threaded.exit_status, 0) << option;
    EXPECT_EQ(threaded.err, one.err) << option;
    EXPECT_EQ(threaded.out, "") << option;
  }
}

// 60 threads cannot get their stacks within 200 MiB of address space: the
// pool reports it after the header, before the first run, and exits.
TEST_F(cli_test, threads_that_cannot_be_started_end_with_a_message) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  if (!FileExists("/usr/bin/prlimit")) {
    GTEST_SKIP() << "no prlimit to limit the address space";
  }
  // prlimit sets the limit of 200 * 1024 * 1024 = 209715200 bytes and then executes the program
  // with the remaining arguments, so the limit does not touch the test process.
  const process_result result = RunProcess("/usr/bin/prlimit",
                                           {"--as=209715200", NBLDPC_BINARY, "code.txt", "3",
                                            "-b10", "-i2", "-r1", "-s1", "-t60", "-oerr"},
                                           directory);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  const std::string message = RULE + "Error starting worker threads\n";
  // Stops the test before the subtraction below: sizes are unsigned, so a shorter text would wrap
  // to a huge position and make substr throw.
  ASSERT_GE(result.err.size(), message.size()) << result.err;
  EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message);
}

TEST_F(cli_test, first_argument_uses_only_its_first_word) {
  // The leading blank is skipped and "extra" is dropped, so this must give the same report as
  // plain code.txt.
  ExpectReport(Run({" code.txt extra", "0", "-b300", "-s77", "-r0"}), 0,
               GaussianHeader("5000", "300", "77"));
}

TEST_F(cli_test, unusable_log_file_ends_at_the_first_output_saying_why) {
  mkdir(Path("logdir").c_str(), 0755);
  const std::string long_name(5000, 'y');
  // The reasons are the system's own error texts. The long name fails as a single path component,
  // for which 5000 characters exceed the limit.
  const struct {
    std::string name, reason;
  } cases[] = {
      {"nodir/log.txt", "No such file or directory"},
      {"logdir", "Is a directory"},
      {"", "No such file or directory"},
      {long_name, "File name too long"},
  };
  for (const auto& c : cases) {
    process_result result = Run({"code.txt", "0", "-r0", "-o" + c.name});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "Reportbuf::overflow:  file not opened\n");
    EXPECT_EQ(result.err, "Cannot open the log file " + c.name + ": " + c.reason + "\n");
  }
}

TEST_F(cli_test, log_file_naming_the_code_file_is_refused_and_leaves_it_untouched) {
  // Three spellings of one file, so comparing the names as text would catch only the first.
  const std::vector<std::string> options = {"-ocode.txt", "-o./code.txt", "-o" + Path("code.txt")};
  for (const std::string& option : options) {
    process_result result = Run({"code.txt", "0", "-r0", option});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "Invalid log file name: " + option.substr(2) + " is the code file\n");
    // Opening the file as a log would empty it, so the refusal has to come before the log is
    // opened.
    EXPECT_EQ(ReadFileText(Path("code.txt")), GF4_CODE);
  }
}

TEST_F(cli_test, failed_writes_are_reported_instead_of_success) {
  // /dev/full can be opened but fails every write with "no space left", which separates write
  // errors from the open errors tested above.
  process_result to_full_log = Run({"code.txt", "0", "-r0", "-o/dev/full"});
  EXPECT_EQ(to_full_log.exit_status, 1);
  EXPECT_EQ(to_full_log.err, "Reportbuf::overflow: error writing the log file\n");

  process_result to_full_stderr =
      RunProcess(NBLDPC_BINARY, {"code.txt", "0", "-r0", "-oerr"}, directory, "", "/dev/full");
  EXPECT_EQ(to_full_stderr.exit_status, 1);
  EXPECT_EQ(to_full_stderr.out, "");
}

TEST_F(cli_test, binary_symmetric_channel_reports_its_crossover_limit) {
  // The capacity is 1 - H(0.1) = 1 - 0.468996 = 0.531004, with H the binary entropy. The limit
  // 0.110028 is the crossover at which 1 - H(p) falls to the bit rate 0.5.
  ExpectReport(Run({"bsc.txt", "0.1", "-cB", "-b400", "-s3", "-r0", "-i50"}), 0,
               RULE +
                   "Symbol Rate = 0.25 Bit Rate = 0.5 Iterations = 50\n"
                   "Sum Lambda = 1 Sum Rhos = 1 Block length = 400 Channel = B\nSeed = 3\n"
                   "channel_p = 0.1\nCapacity (bits per channel use) = 0.531004"
                   " Max channel_p for Bit rate: 0.110028\n" +
                   RULE);
}

TEST_F(cli_test, negative_snr_gives_a_larger_noise_sigma) {
  process_result result = Run({"code.txt", "-3.5", "-r0", "-s1"});
  EXPECT_EQ(result.exit_status, 0);
  // The SNR is 10^(-3.5 / 10) = 0.446684 and the sigma 1 / sqrt(0.446684) = 1.49624.
  EXPECT_NE(result.out.find("SNR(dB) = -3.5 SNR = 0.446684 Noise Sigma = 1.49624\n"),
            std::string::npos)
      << result.out;
}

TEST_F(cli_test, code_file_faults_come_before_the_channel_selection) {
  WriteFileText(Path("empty.txt"), "");
  // Both the empty file and the channel letter are wrong, so the message shows which is checked
  // first.
  ExpectReport(Run({"empty.txt", "0", "-cg"}), 1, "mapping not defined\n");
}

TEST_F(cli_test, codes_and_block_lengths_without_a_graph_are_refused_at_the_first_run) {
  WriteFileText(Path("irregular.txt"), "l 2 0.3\nl 3 0.7\nr 6 1.0\nm 4 -3 -1 1 3\n");
  const struct {
    std::vector<std::string> arguments;
    std::string last_line;
  } cases[] = {
      {{"code.txt", "0", "-b0"}, "bipartite_graph::Generate: block length 0 is below 1\n"},
      {{"irregular.txt", "0", "-b1"},
       "bipartite_graph::Generate: block length 1 gives no variable nodes\n"},
      {{"code.txt", "0", "-b2000000000"}, "Error allocating memory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("-s1");
    process_result result = Run(arguments);
    EXPECT_EQ(result.exit_status, 1);
    ASSERT_GE(result.out.size(), c.last_line.size());
    EXPECT_EQ(result.out.substr(result.out.size() - c.last_line.size()), c.last_line);
    // Has to come before the second run below, which writes its own results.txt.
    EXPECT_EQ(ReadFileText(Path("results.txt")), result.out);
    // Repeats the same arguments without a run, which shows that the refusal belongs to building
    // the graph and not to reading the arguments or the code.
    arguments.push_back("-r0");
    EXPECT_EQ(Run(arguments).exit_status, 0) << "without a run the header is all there is";
  }
}

// Whatever the block length, such a code gives no graph and no rate to print:
// it is refused after reading, before the header, even without a run.
TEST_F(cli_test, ensembles_without_a_valid_rate_are_refused_before_the_header) {
  // Entries are counted from 0. The weight 1e400 overflows a double to inf. Variable degree 6 with
  // check degree 3 gives the rate 1 - 6/3 = -1.
  const struct {
    std::string code, message;
  } cases[] = {
      {"r 6 1\nm 4 -3 -1 1 3\n", "bipartite_graph::Generate: the code has no lambda entries\n"},
      {"l 3 0\nr 6 1\nm 4 -3 -1 1 3\n", "bipartite_graph::Generate: lambda weights give SL = 0\n"},
      {"l 3 1e400\nr 6 1\nm 4 -3 -1 1 3\n",
       "bipartite_graph::Generate: lambda weight inf at entry 0 is negative or not finite\n"},
      {"l 6 1.0\nr 3 1.0\nm 4 -3 -1 1 3\n", "LDPC_Code::GetFromFile: design rate -1 is below 0\n"},
      {"l 3 1.0\nl -1 0.5\nl 2 0.5\nr 6 1\nm 4 -3 -1 1 3\n",
       "bipartite_graph::Generate: lambda degree -1 at entry 1 is not a positive integer\n"},
      {"l 3 1.0\nr -1 1.0\nm 4 -3 -1 1 3\n",
       "bipartite_graph::Generate: rho degree -1 at entry 0 is not a positive integer\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    WriteFileText(Path("invalid.txt"), c.code);
    ExpectReport(Run({"invalid.txt", "0", "-r0", "-s1"}), 1, c.message);
    // The unknown channel letter must not change the message, since the ensemble is checked before
    // the channel is selected.
    ExpectReport(Run({"invalid.txt", "0", "-r0", "-s1", "-cx"}), 1, c.message);
  }
}

// A rate of exactly 0 is a valid ensemble whose limit is -inf dB.
TEST_F(cli_test, design_rate_zero_is_valid) {
  // Equal degrees give 1 - 3/3 = 0. The SNR needed is 2^0 - 1 = 0, whose logarithm is -inf.
  WriteFileText(Path("rate0.txt"), "l 3 1.0\nr 3 1.0\nm 4 -3 -1 1 3\n");
  process_result result = Run({"rate0.txt", "0", "-r0", "-s1"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("Symbol Rate = 0 Bit Rate = 0"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Minimum SNR for rate (dB) = -inf (absolute value) = 0\n"),
            std::string::npos)
      << result.out;
}

TEST_F(cli_test, a_code_without_check_nodes_prints_only_the_initial_rate) {
  WriteFileText(Path("uncoded.txt"), "l 1 1\nm 4 -3 -1 1 3\n");
  process_result result = Run({"uncoded.txt", "3", "-b50", "-r2", "-s1"});
  EXPECT_EQ(result.exit_status, 0);
  const std::string run_text = "Starting bipartite graph...Done\nInitial symbol error rate = ";
  const size_t first = result.out.find(run_text);
  ASSERT_NE(first, std::string::npos) << result.out;
  // Searching on from first + 1 finds the second of the two runs, so the missing check nodes do
  // not end the program after the first.
  EXPECT_NE(result.out.find(run_text, first + 1), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Rightbound"), std::string::npos) << result.out;
}

}  // namespace
