// Tests of the command-line scanning: the first word of an argument, "%d"
// style integers, and the option walk with its refusals. A refused option
// ends the process through the fatal door; here a handler unwinds instead.
#include "driver/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/fatal.h"

namespace {

// Blanks include tabs and newlines, both before the word and at its end: "\t\n a\tb" skips three
// characters and stops at the second tab, giving "a". Text without a word gives an empty string.
TEST(scan_first_word_test, takes_the_first_blank_delimited_word) {
  const struct {
    const char* text;
    std::string word;
  } cases[] = {
      {"code.txt", "code.txt"},
      {" code.txt extra", "code.txt"},
      {"\t\n a\tb", "a"},
      {"", ""},
      {"   ", ""},
      {"x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanFirstWord(c.text), c.word) << '"' << c.text << '"';
  }
}

// Digits are read as decimal even after a leading zero, so "007" is 7. The last two rows are the
// exact ends of long long; the lower one has a magnitude one above LLONG_MAX, so it cannot be read
// as a positive number and then negated.
TEST(scan_integer_test, scans_blanks_a_sign_and_digits_up_to_the_first_other_character) {
  const struct {
    const char* text;
    long long value;
  } cases[] = {
      {"42", 42},
      {"  -17x", -17},
      {"+5", 5},
      {"007", 7},
      {" \t\n12", 12},
      {"1 2", 1},
      {"-0", 0},
      {"9223372036854775807", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
  };
  for (const auto& c : cases) {
    long long value = 0;
    // Starts as true so that a scan which forgets to clear the flag fails the check.
    bool overflow = true;
    EXPECT_TRUE(ScanInteger(c.text, value, overflow)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_FALSE(overflow) << c.text;
  }
}

// Both cases return false, and only the flag tells them apart. A sign must be followed directly by
// a digit, so "- 1" and "--1" count as having no number. 9223372036854775808 is one past LLONG_MAX
// and overflows.
TEST(scan_integer_test, no_digit_and_overflow_are_told_apart) {
  const struct {
    const char* text;
    bool overflow;
  } cases[] = {
      {"", false},
      {"   ", false},
      {"-", false},
      {"+", false},
      {"- 1", false},
      {"x1", false},
      {"--1", false},
      {"9223372036854775808", true},
      {"-9223372036854775809", true},
      {"99999999999999999999", true},
  };
  for (const auto& c : cases) {
    long long value = 0;
    // Starts as the opposite of the expected answer, so the scan has to set the flag on both kinds
    // of failure.
    bool overflow = !c.overflow;
    EXPECT_FALSE(ScanInteger(c.text, value, overflow)) << c.text;
    EXPECT_EQ(overflow, c.overflow) << c.text;
  }
}

// Carries no data; its type alone lets Walk tell a refusal from other exceptions.
struct refused_walk {};

// Installed as the fatal handler. Throwing leaves ReadOptions at the point of refusal, so later
// options are not looked at and the test process lives on.
[[noreturn]] void Unwind() {
  throw refused_walk{};
}

// What the option walk made of the options after "code.txt 0".
struct walk {
  // Filled by reference during the walk, so after a refusal it may hold what the earlier options
  // set.
  settings s;
  bool refused = false;
  std::string message;  // what the walk wrote to standard output
};

class read_options_test : public testing::Test {
 protected:
  // The handler outlives a single call, so TearDown takes it away again; otherwise a fatal error
  // in a later test would throw an exception that nothing there expects.
  void SetUp() override { SetFatalHandler(Unwind); }
  void TearDown() override { SetFatalHandler(nullptr); }

  // Builds an argument list like that of main and runs the option walk on it. The three fixed
  // words take positions 0 to 2, so the first option given by a test is #3 in the messages.
  static walk Walk(const std::vector<std::string>& options) {
    std::vector<std::string> texts = {"nbldpc", "code.txt", "0"};
    // All the texts must be in place before their addresses are taken below, since growing the
    // vector can move the strings and leave the pointers dangling.
    texts.insert(texts.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
      argv.push_back(text.data());
    }
    // main's argument list ends with a null pointer that the count leaves out; the count passed
    // below comes from texts and leaves it out too.
    argv.push_back(nullptr);
    walk result;
    testing::internal::CaptureStdout();
    try {
      ReadOptions(static_cast<int>(texts.size()), argv.data(), result.s);
    } catch (const refused_walk&) {
      result.refused = true;
    }
    // Reached after a refusal as well as after a full walk, so the capture is ended on both paths
    // and the next call can start a new one.
    result.message = testing::internal::GetCapturedStdout();
    return result;
  }
};

TEST_F(read_options_test, no_options_keep_the_defaults) {
  const walk w = Walk({});
  ASSERT_FALSE(w.refused);
  EXPECT_EQ(w.message, "");
  // The larger limits are compared with a fresh settings object, while the plain ones are spelled
  // out.
  const settings defaults;
  EXPECT_EQ(w.s.max_iterations, defaults.max_iterations);
  EXPECT_EQ(w.s.block_length, defaults.block_length);
  EXPECT_EQ(w.s.runs, defaults.runs);
  EXPECT_EQ(w.s.channel_letter, 'G');
  EXPECT_EQ(w.s.log_file_name, "results.txt");
  EXPECT_EQ(w.s.threads, 1);
  EXPECT_FALSE(w.s.repeatable_runs);
  EXPECT_EQ(w.s.first_run, 1);
  EXPECT_FALSE(w.s.research_generator);
  EXPECT_FALSE(w.s.parity_stop);
  EXPECT_FALSE(w.s.quiet);
}

TEST_F(read_options_test, every_option_sets_its_setting) {
  // The numbers and texts differ from the defaults checked above, such as 300 against a block
  // length of 50000, so an option that was ignored would show.
  const walk w = Walk(
      {"-b300", "-i7", "-r2", "-s77", "-t4", "-d", "-f3", "-g", "-cB", "-olog.txt", "-p", "-q"});
  ASSERT_FALSE(w.refused) << w.message;
  EXPECT_EQ(w.message, "");
  EXPECT_EQ(w.s.block_length, 300);
  EXPECT_EQ(w.s.max_iterations, 7);
  EXPECT_EQ(w.s.runs, 2);
  EXPECT_EQ(w.s.seed, 77u);
  EXPECT_EQ(w.s.threads, 4);
  EXPECT_TRUE(w.s.repeatable_runs);
  EXPECT_EQ(w.s.first_run, 3);
  EXPECT_TRUE(w.s.research_generator);
  EXPECT_EQ(w.s.channel_letter, 'B');
  EXPECT_EQ(w.s.log_file_name, "log.txt");
  EXPECT_TRUE(w.s.parity_stop);
  EXPECT_TRUE(w.s.quiet);
}

// The letter and file name options take their text unchecked; what they say
// is judged after the walk.
TEST_F(read_options_test, text_options_take_what_follows_the_letter) {
  // Nothing follows the letter, so the character taken is the string's terminating zero.
  EXPECT_EQ(Walk({"-c"}).s.channel_letter, '\0');
  EXPECT_EQ(Walk({"-cgauss"}).s.channel_letter, 'g');
  EXPECT_EQ(Walk({"-o"}).s.log_file_name, "");
  // The last option wins, and its blanks are kept: a file name is not cut to its first word.
  EXPECT_EQ(Walk({"-oerr", "-o a b"}).s.log_file_name, " a b");
}

// Counts keep their value when no number follows the letter, and the last of
// several options wins. Block lengths and counts below 1 pass the walk: the
// run refuses them or does nothing.
TEST_F(read_options_test, count_options_scan_like_percent_d) {
  // The numbers 5000, 50000 and 100 stand for settings the row does not change. Text after the
  // digits is dropped, so "-i10x" gives 10, and both ends of the int range are still accepted.
  const struct {
    std::vector<std::string> options;
    int iterations, block_length, runs;
  } cases[] = {
      {{"-ilots"}, 5000, 50000, 100},
      {{"-i10x"}, 10, 50000, 100},
      {{"-i 20"}, 20, 50000, 100},
      {{"-i7", "-i8"}, 8, 50000, 100},
      {{"-i"}, 5000, 50000, 100},
      {{"-b-1", "-r0"}, 5000, -1, 0},
      {{"-i-1", "-r-5"}, -1, 50000, -5},
      {{"-b2147483647"}, 5000, INT_MAX, 100},
      {{"-r-2147483648"}, 5000, 50000, INT_MIN},
  };
  for (const auto& c : cases) {
    const walk w = Walk(c.options);
    ASSERT_FALSE(w.refused) << c.options[0] << ": " << w.message;
    EXPECT_EQ(w.s.max_iterations, c.iterations) << c.options[0];
    EXPECT_EQ(w.s.block_length, c.block_length) << c.options[0];
    EXPECT_EQ(w.s.runs, c.runs) << c.options[0];
  }
}

TEST_F(read_options_test, seeds_are_taken_modulo_2_to_the_32) {
  // The number is first read as a long long and then cut to its low 32 bits: -5 becomes 4294967296
  // - 5 = 4294967291, and 4294967297 becomes 1. The largest long long has all its low bits set and
  // gives 4294967295. Only a number too big for long long is refused, as the table of bad options
  // shows.
  const struct {
    std::string option;
    std::uint32_t seed;
  } cases[] = {
      {"-s77", 77u},
      {"-s-5", 4294967291u},
      {"-s4294967291", 4294967291u},
      {"-s4294967297", 1u},
      {"-s9223372036854775807", 4294967295u},
      {"-sx", 0u},
  };
  for (const auto& c : cases) {
    const walk w = Walk({c.option});
    ASSERT_FALSE(w.refused) << c.option << ": " << w.message;
    EXPECT_EQ(w.s.seed, c.seed) << c.option;
  }
}

TEST_F(read_options_test, thread_count_options_from_0_to_the_most_threads_are_taken) {
  // Both ends of the range are included. As with counts, a blank before the number and text after
  // it do no harm.
  const struct {
    std::string option;
    int threads;
  } cases[] = {
      {"-t0", 0}, {"-t1", 1}, {"-t3x", 3}, {"-t 5", 5}, {"-t1024", MAX_THREADS},
  };
  for (const auto& c : cases) {
    const walk w = Walk({c.option});
    ASSERT_FALSE(w.refused) << c.option << ": " << w.message;
    EXPECT_EQ(w.s.threads, c.threads) << c.option;
  }
}

TEST_F(read_options_test, first_run_numbers_from_1_are_taken) {
  // The upper end is INT_MAX, so std::stoi can still read the expected value once the two
  // characters of "-f" are cut off.
  for (const std::string option : {"-f1", "-f2147483647"}) {
    const walk w = Walk({"-d", option});
    ASSERT_FALSE(w.refused) << option << ": " << w.message;
    EXPECT_EQ(w.s.first_run, std::stoi(option.substr(2))) << option;
  }
}

// The first bad option ends the walk with one line naming its position
// (counted from the program name at 0) and its whole text.
TEST_F(read_options_test, bad_options_are_refused_with_their_position_and_text) {
  // A word without a dash is a bad parameter, while a lone "-" is a bad option. Flags must stand
  // alone, so "-dx" is refused. Unlike counts, -t and -f need a number. The int range is checked
  // before the option's own limits: -t2147483647 fits an int and is an invalid thread count, but
  // -t2147483648 is out of range.
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"-b3", "foo"}, "Invalid command line parameter #4: foo\n"},
      {{""}, "Invalid command line parameter #3: \n"},
      {{"-"}, "Invalid option#3: -\n"},
      {{"-x1", "-y"}, "Invalid option#3: -x1\n"},
      {{"-C5"}, "Invalid option#3: -C5\n"},
      {{"-dx"}, "Invalid option#3: -dx\n"},
      {{"-r1", "-g64"}, "Invalid option#4: -g64\n"},
      {{"-p1"}, "Invalid option#3: -p1\n"},
      {{"-p", "-qq"}, "Invalid option#4: -qq\n"},
      {{"-P"}, "Invalid option#3: -P\n"},
      {{"-b99999999999"}, "Option value out of range#3: -b99999999999\n"},
      {{"-b2147483648"}, "Option value out of range#3: -b2147483648\n"},
      {{"-r1", "-i-3000000000"}, "Option value out of range#4: -i-3000000000\n"},
      {{"-s99999999999999999999"}, "Option value out of range#3: -s99999999999999999999\n"},
      {{"-t-1"}, "Invalid thread count#3: -t-1\n"},
      {{"-t"}, "Invalid thread count#3: -t\n"},
      {{"-r0", "-tfour"}, "Invalid thread count#4: -tfour\n"},
      {{"-t1025"}, "Invalid thread count#3: -t1025\n"},
      {{"-r2", "-t2147483647"}, "Invalid thread count#4: -t2147483647\n"},
      {{"-t2147483648"}, "Option value out of range#3: -t2147483648\n"},
      {{"-t99999999999999999999"}, "Option value out of range#3: -t99999999999999999999\n"},
      {{"-f0"}, "Invalid first run number#3: -f0\n"},
      {{"-f-4"}, "Invalid first run number#3: -f-4\n"},
      {{"-f"}, "Invalid first run number#3: -f\n"},
      {{"-d", "-fx"}, "Invalid first run number#4: -fx\n"},
      {{"-f3000000000"}, "Option value out of range#3: -f3000000000\n"},
  };
  for (const auto& c : cases) {
    const walk w = Walk(c.options);
    EXPECT_TRUE(w.refused) << c.message;
    // The whole output is compared, so a second message, such as one for "-y" after "-x1", would
    // fail the row.
    EXPECT_EQ(w.message, c.message);
  }
}

TEST(is_standard_error_name_test, err_in_any_letter_case_only) {
  for (const std::string name : {"err", "ERR", "eRr"}) {
    EXPECT_TRUE(IsStandardErrorName(name)) << name;
  }
  // The whole name has to match: a blank, a directory or an ending makes it an ordinary file name,
  // so "./err" still names a file called err.
  for (const std::string name : {"", "err.txt", " err", "er", "./err"}) {
    EXPECT_FALSE(IsStandardErrorName(name)) << name;
  }
}

}  // namespace
