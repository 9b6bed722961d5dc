// Number scanners of the code description file: skip to the next number token
// (characters 0-9 . + - e), collect it and convert it.
#pragma once

#include <istream>

// Longest number token accepted; a longer one ends the process.
inline constexpr int MAX_TOKEN_LENGTH = 99;

// Skips characters that cannot start an integer token (a digit, '.', '+' or
// '-'), collects the token and converts it like atoi: sign and leading digits,
// 0 when there are none. Ends the process when the file ends before a token,
// when the token is too long, or when its value does not fit an int.
std::istream& ReadInteger(std::istream& in, int& destination);

// As ReadInteger, but 'e' may also start a token and the conversion is the
// longest decimal real prefix (0.0 when there is none).
std::istream& ReadReal(std::istream& in, double& destination);
