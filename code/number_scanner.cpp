// Number scanners of the code description file: skip to the next number
// token, collect it and convert it, ending the process on any token that
// cannot be read.
#include "code/number_scanner.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "common/fatal.h"
#include "common/report.h"

namespace {

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

bool IsTokenCharacter(int c) {
  return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e';
}

bool CanStartInteger(int c) {
  return IsTokenCharacter(c) && c != 'e';
}

bool CanStartReal(int c) {
  return IsTokenCharacter(c);
}

// Takes characters up to the first one that `can_start` accepts, then the
// token itself. The end of the stream (or a failed stream, which peeks as the
// end) before a token ends the process, so a truncated file never loops.
// The token is collected into a growable string, and collection stops as
// soon as it exceeds MAX_TOKEN_LENGTH, so no input length can overrun.
std::string ScanToken(std::istream& in, bool (*can_start)(int), const char* scanner) {
  while (!can_start(in.peek())) {
    if (in.peek() == std::istream::traits_type::eof()) {
      Fail(scanner, ": end of file before a number\n");
    }
    in.get();
  }
  std::string token(1, static_cast<char>(in.get()));
  while (IsTokenCharacter(in.peek())) {
    token += static_cast<char>(in.get());
    if (static_cast<int>(token.size()) > MAX_TOKEN_LENGTH) {
      Fail(scanner, ": number token longer than ", MAX_TOKEN_LENGTH, " characters: ", token,
           "...\n");
    }
  }
  return token;
}

}  // namespace

std::istream& ReadInteger(std::istream& in, int& destination) {
  const std::string token = ScanToken(in, CanStartInteger, "ReadInteger");
  // strtol takes the sign and leading digits like atoi, but reports a value
  // beyond long; the int range is checked on top of that.
  errno = 0;
  const long value = std::strtol(token.c_str(), nullptr, 10);
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) {
    Fail("ReadInteger: value does not fit an int: ", token, "\n");
  }
  destination = static_cast<int>(value);
  return in;
}

std::istream& ReadReal(std::istream& in, double& destination) {
  const std::string token = ScanToken(in, CanStartReal, "ReadReal");
  // The token holds only 0-9 . + - e, so strtod sees no hex, inf or nan
  // forms; values out of the double range come back as inf or 0 by design.
  destination = std::strtod(token.c_str(), nullptr);
  return in;
}
