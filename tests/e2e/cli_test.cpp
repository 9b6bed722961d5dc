// End-to-end tests of the command line: usage, options, report destinations,
// the code file and channel parameter faults, and the summary header. Each
// test runs the real nbldpc binary in a fresh temporary directory. The
// command lines the option walk refuses are in bad_command_line_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/code_texts.h"
#include "tests/e2e/e2e_support.h"

namespace {

// Starts the program with chosen arguments and compares its exit status, console text and log file
// with what is expected. A shared fixture supplies one working directory and two valid code files,
// and the tests add faulty files, links or directories as they need them. Where only the header
// matters, -r0 ends the program before the first run, and -s fixes the seed printed there, which
// would otherwise come from the time. Tables of cases pair arguments with a message, and some
// cases hold two faults at once, so the message also proves which check comes first.
const std::string USAGE_TAIL =
    " <input file> <SNR (dB)/crossover> {<options>}\n"
    "Options: \n"
    "   -c : Channel (G)aussian, (B)SC, binary (I)mage, constellation (Q), (E)rasure, (H)ard "
    "binary image default: G\n"
    "   -i : maximum iterations, default: 5000\n"
    "   -b : block length, default: 50000\n"
    "   -r : number of runs, default: 100\n"
    "   -s : seed (default = random, based on time)\n"
    "   -o : output log file, \"err\" means direct to stderr, default: results.txt\n"
    "   -t : threads, 0 = all cores, default: 1\n"
    "   -d : repeatable runs, each reseeded from the seed and its run number\n"
    "   -f : number of the first run, default: 1\n"
    "   -g : 64-bit generator (xoshiro256**) instead of the classic one\n"
    "   -a : decode the graph in this file in every run (a specific code)\n"
    "   -w : write the first run's graph to this file\n"
    "   -e : print each run's symbol, bit and frame errors of the decisions\n"
    "   -p : stop when every parity check is satisfied (a real decoder); no stall rule\n"
    "   -q : print only each run's last iteration\n"
    "   -m : decoder bp, ems:NM:OFFSET or minmax:NM, default: bp\n"
    "   -l : layered schedule, one check node at a time, default: flooding\n"
    "   -k : constellation file for -cQ\n";

// GoogleTest builds a new fixture object for each TEST_F, so files left behind by one test cannot
// change the outcome of another.
class cli_test : public testing::Test {
 protected:
  // The two codes differ in their levels: code.txt has -3 -1 1 3 for the Gaussian channel, bsc.txt
  // has 0 1 1 0 because -cB refuses levels other than 0 and 1.
  void SetUp() override {
    dir.Write("code.txt", REGULAR_3_6_GF4_CODE);
    dir.Write("bsc.txt", BSC_3_4_GF4_CODE);
  }

  run_directory dir;
};

TEST_F(cli_test, fewer_than_two_arguments_write_the_usage_text_to_console_and_a_new_log) {
  // The element types are spelled out because a braced list in a range-for needs one common type.
  // The second case has a code file but no channel parameter.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"code.txt"}}) {
    // The usage text goes only into a log that does not exist yet, so the log of the first pass
    // has to go before the second.
    dir.Remove(DEFAULT_LOG);
    ExpectReport(dir, dir.Run(arguments), 255, "usage: nbldpc" + USAGE_TAIL);
  }
}

// The log of an earlier run survives a look at the usage text, whatever
// stands under the name results.txt.
TEST_F(cli_test, usage_text_leaves_an_existing_results_txt_alone) {
  const std::string old_log = "log of an earlier run\n";
  // Checks only the process result. What stands under the log name differs in the three situations
  // below, so each is set up, and where needed inspected, outside the lambda.
  const auto expect_usage_only = [&] {
    ExpectOutput(dir.Run({}), 255, "usage: nbldpc" + USAGE_TAIL);
  };
  dir.Write(DEFAULT_LOG, old_log);
  expect_usage_only();
  EXPECT_EQ(dir.Read(DEFAULT_LOG), old_log);

  // The old log must go first, since symlink fails with EEXIST on a name that is taken.
  dir.Remove(DEFAULT_LOG);
  // A relative link target is resolved from the directory holding the link, so following it would
  // create missing_target.txt inside dir, where Has looks for it.
  ASSERT_EQ(symlink("missing_target.txt", dir.Path(DEFAULT_LOG).c_str()), 0);
  expect_usage_only();
  EXPECT_FALSE(dir.Has("missing_target.txt")) << "a dangling link is not followed";

  dir.Remove(DEFAULT_LOG);
  dir.MakeDirectory(DEFAULT_LOG);
  expect_usage_only();
}

// Root may create files in a read-only directory, but not in /proc.
TEST_F(cli_test, usage_text_with_an_uncreatable_results_txt_ends_as_before) {
  std::string directory = "/proc";
  if (geteuid() != 0) {
    // Mode 0555 lets the owner list and enter the directory but not create files in it.
    dir.MakeDirectory("locked", 0555);
    directory = dir.Path("locked");
  }
  process_result result = RunIn(directory, {});
  EXPECT_EQ(result.exit_status, 1);
  const std::string cause = "Cannot open the log file results.txt: ";
  // The locked directory gives the first reason, /proc under root the second, so which one appears
  // depends on the user running the tests.
  EXPECT_TRUE(result.err == cause + "Permission denied\n" ||
              result.err == cause + "No such file or directory\n")
      << result.err;
  EXPECT_EQ(result.out, NO_LOG);
}

// No -i is given, so the 5000 in the header is the default that the usage text names.
TEST_F(cli_test, header_shows_settings_in_shortest_form) {
  ExpectReport(dir, dir.Run({"code.txt", "0", "-b300", "-s77", "-r0"}), 0,
               Gf4GaussianHeader("5000", "300", "77"));
}

TEST_F(cli_test, integer_options_scan_like_percent_d) {
  // Blanks before the number are skipped, reading stops at the first character that is no digit,
  // and without digits the default stays. Of a repeated option the last one counts. Seeds are kept
  // modulo 2^32: -5 becomes 4294967296 - 5 = 4294967291, and 4294967297 becomes 1.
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
    // The shared -s1 stands before the case's own options, so a seed in the case replaces it.
    ExpectReport(dir, dir.Run(Concat({"code.txt", "0", "-b300", "-r0", "-s1"}, c.options)), 0,
                 Gf4GaussianHeader(c.iterations, "300", c.seed));
  }
}

TEST_F(cli_test, err_in_any_case_sends_everything_to_standard_error_only) {
  // The loop variable is a std::string so that "-o" + name below joins text; two plain character
  // pointers cannot be added.
  for (const std::string name : {"err", "ERR", "Err"}) {
    ExpectOutput(dir.Run({"code.txt", "0", "-b300", "-s77", "-r0", "-o" + name}), 0, "",
                 Gf4GaussianHeader("5000", "300", "77"));
    EXPECT_FALSE(dir.Has(name));
    EXPECT_FALSE(dir.Has(DEFAULT_LOG));
  }
}

// Only the whole name err is special; a name that merely begins with it is an ordinary file.
TEST_F(cli_test, other_log_names_create_that_file) {
  ExpectReport(dir, dir.Run({"code.txt", "0", "-b300", "-s77", "-r0", "-oerr.txt"}), 0,
               Gf4GaussianHeader("5000", "300", "77"), "err.txt");
  EXPECT_FALSE(dir.Has(DEFAULT_LOG));
}

TEST_F(cli_test, faults_after_the_log_is_open_end_with_the_message_in_both) {
  dir.MakeDirectory("somedir");
  dir.Write("zero.txt", "l 3 1\nr 6 1\nm 4 0 0 0 0\n");
  // This file has no levels and no degree lines either, and its case below adds an unknown
  // channel. The expected message shows that the field size is judged before all of these.
  dir.Write("big_q.txt", "m 8192\n");
  const std::string long_name(5000, 'x');
  // The noise sigma is 10^(-SNR/20), so 1e6 dB asks for 10^-50000, which underflows to 0 in a
  // double, and -1e6 dB overflows to inf. The blank first argument contains no word, hence the
  // message with an empty name.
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
      {{"big_q.txt", "0", "-cx"},
       "LDPC_Code::GetFromFile: q = 8192 does not decode; the field sizes that decode are 2, 4, 8, "
       "16, 32, 64, 128, 256, 512, 1024, 2048 and 4096\n"},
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
    ExpectReport(dir, dir.Run(c.arguments), 1, c.message);
  }
}

// With the clock fixed, so that every graph reseed repeats.
TEST_F(cli_test, thread_counts_change_nothing_in_the_output) {
  const std::vector<std::string> base = {"code.txt", "2", "-b300", "-i8", "-r2", "-s5", "-oerr"};
  // The reference run has no -t and so uses the default of one thread; -oerr puts its whole report
  // into one.err for the comparisons below.
  const process_result one = dir.Run(base, build::fixed_clock);
  ASSERT_EQ(one.exit_status, 0) << one.err;
  // -t0 takes all cores, -t16 may exceed them, and -t3x reads as 3.
  for (const std::string option : {"-t1", "-t2", "-t0", "-t16", "-t3x"}) {
    SCOPED_TRACE(option);
    ExpectOutput(dir.Run(Concat(base, {option}), build::fixed_clock), 0, "", one.err);
  }
}

// 60 threads cannot get their stacks within 200 MiB of address space: the
// pool reports it after the header, before the first run, and exits.
TEST_F(cli_test, threads_that_cannot_be_started_end_with_a_message) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // GTEST_SKIP returns from the test, so in such builds the code below is compiled but not run.
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
  run_options options;
  // 200 * 1024 * 1024 bytes. With the common stack size of 8 MiB, 60 threads would ask for 480
  // MiB.
  options.address_space_bytes = 209715200;
  const process_result result = dir.Run(
      {"code.txt", "3", "-b10", "-i2", "-r1", "-s1", "-t60", "-oerr"}, build::plain, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  // The rule closes the header, so finding the message directly behind it proves that no run had
  // printed anything yet.
  const std::string message = RULE + "Error starting worker threads\n";
  EXPECT_TRUE(EndsWithMessage(result.err, message)) << Tail(result.err);
}

// The leading blank is skipped and the name ends at the next one, so a path containing blanks
// cannot be given as the code file.
TEST_F(cli_test, first_argument_uses_only_its_first_word) {
  ExpectReport(dir, dir.Run({" code.txt extra", "0", "-b300", "-s77", "-r0"}), 0,
               Gf4GaussianHeader("5000", "300", "77"));
}

TEST_F(cli_test, unusable_log_file_ends_at_the_first_output_saying_why) {
  dir.MakeDirectory("logdir");
  const std::string long_name(5000, 'y');
  // The names fail for different reasons: a missing parent, a directory, an empty name from a bare
  // -o, and a name beyond the system's length limit.
  const struct {
    std::string name, reason;
  } cases[] = {
      {"nodir/log.txt", "No such file or directory"},
      {"logdir", "Is a directory"},
      {"", "No such file or directory"},
      {long_name, "File name too long"},
  };
  for (const auto& c : cases) {
    ExpectOutput(dir.Run({"code.txt", "0", "-r0", "-o" + c.name}), 1, NO_LOG,
                 "Cannot open the log file " + c.name + ": " + c.reason + "\n");
  }
}

TEST_F(cli_test, log_file_naming_the_code_file_is_refused_and_leaves_it_untouched) {
  // A relative, a dotted and an absolute spelling of one file: comparing the names as text would
  // catch only the first.
  const std::vector<std::string> options = {"-ocode.txt", "-o./code.txt",
                                            "-o" + dir.Path("code.txt")};
  for (const std::string& option : options) {
    process_result result = dir.Run({"code.txt", "0", "-r0", option});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "Invalid log file name: " + option.substr(2) + " is the code file\n");
    // Opening the log for writing would have emptied the code file. The next spelling also needs
    // it intact.
    EXPECT_EQ(dir.Read("code.txt"), REGULAR_3_6_GF4_CODE);
  }
}

TEST_F(cli_test, failed_writes_are_reported_instead_of_success) {
  // On Linux /dev/full opens normally but fails each write with "no space left", so the fault
  // appears only when the report is written out.
  process_result to_full_log = dir.Run({"code.txt", "0", "-r0", "-o/dev/full"});
  EXPECT_EQ(to_full_log.exit_status, 1);
  EXPECT_EQ(to_full_log.err, "Reportbuf::overflow: error writing the log file\n");

  // Here the report and any complaint about it share the broken stream, so the exit status is the
  // only sign left to check.
  run_options full_stderr;
  full_stderr.err = stream_mode::file;
  full_stderr.err_path = "/dev/full";
  process_result to_full_stderr =
      dir.Run({"code.txt", "0", "-r0", "-oerr"}, build::plain, full_stderr);
  EXPECT_EQ(to_full_stderr.exit_status, 1);
  EXPECT_EQ(to_full_stderr.out, "");
}

// The symbol rate is 1 - 3/4 = 0.25, and two bits per GF(4) symbol make the bit rate 0.5. The
// capacity is 1 - H(0.1) = 0.531004, with H the binary entropy; the limit 0.110028 is the
// crossover at which it falls to 0.5.
TEST_F(cli_test, binary_symmetric_channel_reports_its_crossover_limit) {
  ExpectReport(dir, dir.Run({"bsc.txt", "0.1", "-cB", "-b400", "-s3", "-r0", "-i50"}), 0,
               RULE +
                   "Symbol Rate = 0.25 Bit Rate = 0.5 Iterations = 50\n"
                   "Sum Lambda = 1 Sum Rhos = 1 Block length = 400 Channel = B\nSeed = 3\n"
                   "channel_p = 0.1\nCapacity (bits per channel use) = 0.531004"
                   " Max channel_p for Bit rate: 0.110028\n" +
                   RULE);
}

TEST_F(cli_test, negative_snr_gives_a_larger_noise_sigma) {
  // The second argument is read as the channel parameter even though it starts with a dash like an
  // option. SNR = 10^(-0.35) = 0.446684 and sigma = 1/sqrt(0.446684) = 1.49624.
  process_result result = dir.Run({"code.txt", "-3.5", "-r0", "-s1"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("SNR(dB) = -3.5 SNR = 0.446684 Noise Sigma = 1.49624\n"),
            std::string::npos)
      << result.out;
}

TEST_F(cli_test, code_file_faults_come_before_the_channel_selection) {
  dir.Write("empty.txt", "");
  ExpectReport(dir, dir.Run({"empty.txt", "0", "-cg"}), 1, "mapping not defined\n");
}

TEST_F(cli_test, codes_and_block_lengths_without_a_graph_are_refused_at_the_first_run) {
  dir.Write("irregular.txt", IRREGULAR_GF4_CODE);
  // The block length 2000000000 still fits a 32-bit int, but three edges per symbol make
  // 6000000000 edges.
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
    SCOPED_TRACE(c.last_line);
    const std::vector<std::string> arguments = Concat(c.arguments, {"-s1"});
    ExpectReportEndingWith(dir, dir.Run(arguments), 1, c.last_line);
    // The same arguments succeed with -r0 because the graph is built only when a run starts.
    EXPECT_EQ(dir.Run(Concat(arguments, {"-r0"})).exit_status, 0)
        << "without a run the header is all there is";
  }
}

// Whatever the block length, such a code gives no graph and no rate to print:
// it is refused after reading, before the header, even without a run.
TEST_F(cli_test, ensembles_without_a_valid_rate_are_refused_before_the_header) {
  // Entries are counted from 0, so the -1 in the second l line is entry 1. The weight 1e400
  // overflows to inf when read, and degrees 6 and 3 give the rate 1 - 6/3 = -1.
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
    dir.Write("invalid.txt", c.code);
    ExpectReport(dir, dir.Run({"invalid.txt", "0", "-r0", "-s1"}), 1, c.message);
    // The invalid channel -cx changes nothing: the code's fault is reported first.
    ExpectReport(dir, dir.Run({"invalid.txt", "0", "-r0", "-s1", "-cx"}), 1, c.message);
  }
}

// A rate of exactly 0 is a valid ensemble whose limit is -inf dB.
TEST_F(cli_test, design_rate_zero_is_valid) {
  // Equal degrees give the rate 1 - 3/3 = 0.
  dir.Write("rate0.txt", "l 3 1.0\nr 3 1.0\nm 4 -3 -1 1 3\n");
  process_result result = dir.Run({"rate0.txt", "0", "-r0", "-s1"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("Symbol Rate = 0 Bit Rate = 0"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Minimum SNR for rate (dB) = -inf (absolute value) = 0\n"),
            std::string::npos)
      << result.out;
}

TEST_F(cli_test, a_code_without_check_nodes_prints_only_the_initial_rate) {
  dir.Write("uncoded.txt", UNCODED_GF4_CODE);
  process_result result = dir.Run({"uncoded.txt", "3", "-b50", "-r2", "-s1", "-d"});
  EXPECT_EQ(result.exit_status, 0);
  const std::string run_text = "Starting bipartite graph...Done\nInitial symbol error rate = ";
  const size_t first = result.out.find(run_text);
  ASSERT_NE(first, std::string::npos) << result.out;
  // Searching from first + 1 finds the text of the second run, so both runs of -r2 must have
  // started.
  EXPECT_NE(result.out.find(run_text, first + 1), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Rightbound"), std::string::npos) << result.out;
}

}  // namespace
