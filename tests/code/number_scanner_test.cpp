// Tests of the number scanners: which characters start and make a token, the
// integer and real conversions, and the faults that end the process.
#include "code/number_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

// Feeds in-memory streams to ReadInteger and ReadReal and checks the converted value, the
// characters left unread, and the exit status with its message when no value can be given. Inputs
// that convert sit in tables, one row per input, and a loop scans each row from a fresh stream.
// Inputs that are fatal run inside EXPECT_EXIT, whose statement executes in a child process, so
// the exit ends that child and the test goes on.
struct integer_case {
  const char* text;
  int value;
  const char* rest;  // what the scanner leaves in the stream
};

TEST(number_scanner_test, read_integer_skips_to_token_and_converts_like_atoi) {
  const integer_case cases[] = {
      {"42", 42, ""},
      {"  abc\n\r\t 17 x", 17, " x"},
      {"e5", 5, ""},  // 'e' cannot start an integer token
      {"1e2", 1, ""},
      {"3.7", 3, ""},
      {"-", 0, ""},
      {"+", 0, ""},
      {".5", 0, ""},
      {"+8", 8, ""},
      {"-12e3,4", -12, ",4"},
      {"3-0.5\n0.7", 3, "\n0.7"},  // one token: no separator between the numbers
      {"2147483647", 2147483647, ""},
      {"-2147483648", -2147483647 - 1, ""},
      {"0000003", 3, ""},
  };
  for (const integer_case& c : cases) {
    std::istringstream in(c.text);
    // The start value appears in no row, so a scanner that returned without storing a result would
    // fail, even for "-", where 0 is expected.
    int value = -99;
    ReadInteger(in, value);
    EXPECT_EQ(value, c.value) << c.text;
    // The iterator reads the stream buffer directly, so it skips no white space: for "17 x" the
    // separator must still be there as " x".
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

struct real_case {
  const char* text;
  double value;
  const char* rest;
};

// Unlike the integer scanner, this one lets 'e' start a token. The whole token is consumed even
// where the conversion stops early: "1.2.3 4" gives 1.2 and leaves " 4", not ".3 4".
TEST(number_scanner_test, read_real_takes_longest_real_prefix) {
  const real_case cases[] = {
      {"3", 3.0, ""},
      {"2.5e-1", 0.25, ""},
      {"1e2", 100.0, ""},
      {" weight 0.5", 0.0, "ight 0.5"},  // the token is the 'e' of weight
      {"x-.5y", -0.5, "y"},
      {"1.2.3 4", 1.2, " 4"},
      {"\r\n-3\r\n", -3.0, "\r\n"},
      {"--1", 0.0, ""},
      {"1e-999", 0.0, ""},
  };
  for (const real_case& c : cases) {
    std::istringstream in(c.text);
    double value = -99.0;
    ReadReal(in, value);
    EXPECT_EQ(value, c.value) << c.text;
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

// Overflow is no fault here, unlike in ReadInteger: strtod's infinity is passed on with its sign.
TEST(number_scanner_test, read_real_leaves_out_of_range_to_strtod) {
  std::istringstream in("1e999 -1e999");
  double high = 0.0;
  double low = 0.0;
  ReadReal(in, high);
  ReadReal(in, low);
  EXPECT_TRUE(std::isinf(high) && high > 0);
  EXPECT_TRUE(std::isinf(low) && low < 0);
}

TEST(number_scanner_test, token_of_99_characters_is_accepted) {
  // 98 zeros and the 7 make exactly 99 characters. The only significant digit comes last, so
  // losing it would give 0.
  std::istringstream integer_in(std::string(98, '0') + "7 ");
  int integer = 0;
  ReadInteger(integer_in, integer);
  EXPECT_EQ(integer, 7);

  // 2 + 96 + 1 characters are again 99, and the 5 stands at the 97th decimal place, hence 5e-97.
  std::istringstream real_in("0." + std::string(96, '0') + "5 ");
  double real = 0.0;
  ReadReal(real_in, real);
  EXPECT_DOUBLE_EQ(real, 5e-97);
}

TEST(number_scanner_test, token_of_100_characters_ends_the_process) {
  const std::string token(100, '1');
  // The expected text is a regular expression, so the dots are escaped. The message quotes the
  // first 100 characters, also when the token runs on for another 10000.
  const std::string message = "number token longer than 99 characters: " + token + "\\.\\.\\.\n";
  EXPECT_EXIT(
      {
        std::istringstream in(token + " 5");
        int value;
        ReadInteger(in, value);
      },
      testing::ExitedWithCode(1), "^ReadInteger: " + message + "$");
  EXPECT_EXIT(
      {
        std::istringstream in("x" + token + std::string(10000, '2'));
        double value;
        ReadReal(in, value);
      },
      testing::ExitedWithCode(1), "^ReadReal: " + message + "$");
}

TEST(number_scanner_test, integer_beyond_int_ends_the_process) {
  // Two tokens lie one step outside the int range, and the last exceeds 64 bits as well.
  const char* tokens[] = {"99999999999", "2147483648", "-2147483649", "99999999999999999999999999"};
  for (const char* token : tokens) {
    EXPECT_EXIT(
        {
          std::istringstream in(token);
          int value;
          ReadInteger(in, value);
        },
        testing::ExitedWithCode(1),
        std::string("^ReadInteger: value does not fit an int: ") + token + "\n$")
        << token;
  }
}

TEST(number_scanner_test, end_of_file_before_a_token_ends_the_process) {
  // In "eee" no character can start an integer, so the scanner skips to the end of the stream.
  const char* texts[] = {"", "  \n\r abc", "eee"};
  for (const char* text : texts) {
    EXPECT_EXIT(
        {
          std::istringstream in(text);
          int value;
          ReadInteger(in, value);
        },
        testing::ExitedWithCode(1), "^ReadInteger: end of file before a number\n$")
        << text;
  }
  EXPECT_EXIT(
      {
        std::istringstream in(" \n x");
        double value;
        ReadReal(in, value);
      },
      testing::ExitedWithCode(1), "^ReadReal: end of file before a number\n$");
}

TEST(number_scanner_test, failed_stream_ends_the_process_instead_of_looping) {
  EXPECT_EXIT(
      {
        std::istringstream in("12");
        in.setstate(std::ios::failbit);
        double value;
        ReadReal(in, value);
      },
      testing::ExitedWithCode(1), "^ReadReal: end of file before a number\n$");
}

}  // namespace
