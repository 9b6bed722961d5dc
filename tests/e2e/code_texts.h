// Code file texts that several end-to-end tests write into their run
// directories. The checked-in examples are read with ExampleText instead.
#pragma once

#include <string>

// The regular (3,6) code over GF(4) with Gaussian levels, as in
// examples/regular_3_6_gf4.txt without its comments: rate 1/2 symbols.
inline const std::string REGULAR_3_6_GF4_CODE = "l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n";

// The regular (3,4) code over GF(4) with levels 0 and 1 for the binary
// symmetric channel: rate 1/4 symbols.
inline const std::string BSC_3_4_GF4_CODE = "l 3 1.0\nr 4 1.0\nm 4 0 1 1 0\n";

// 30 % of the edges on degree-2 variable nodes, 70 % on degree-3 ones, all
// on degree-6 check nodes: a block of one symbol gives no variable nodes.
inline const std::string IRREGULAR_GF4_CODE = "l 2 0.3\nl 3 0.7\nr 6 1.0\nm 4 -3 -1 1 3\n";

// A single variable node of degree 2 meeting a single check node of degree
// 2: the second edge can only double the first.
inline const std::string DOUBLE_EDGE_CODE = "l 2 1.0\nr 2 1.0\nm 4 -3 -1 1 3\n";

// A (6,7) code over GF(64) for the binary symmetric channel: each symbol
// sends the lowest bit of its value, so the channel leaves 32 symbols tied
// and decoding cannot finish; rate 1/7 symbols.
inline const std::string BSC_6_7_GF64_CODE =
    "l 6 1.0\nr 7 1.0\nm 64 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 "
    "1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1\n";

// No check nodes: only the initial symbol error rate is printed.
inline const std::string UNCODED_GF4_CODE = "l 1 1\nm 4 -3 -1 1 3\n";

// Uncoded binary symbols with levels 0 and 1: for the binary symmetric
// channel the initial symbol error rate is the share of flipped symbols.
inline const std::string UNCODED_BINARY_CODE = "l 1 1.0\nm 2 0 1\n";

// The regular (l,r) code over GF(q) with q evenly spaced Gaussian levels
// -(q-1), ..., q-1: for fields too large to write out by hand.
inline std::string EvenLevelsCode(int l, int r, int q) {
  std::string text = "l " + std::to_string(l) + " 1.0\nr " + std::to_string(r) + " 1.0\nm " +
                     std::to_string(q) + "\n";
  for (int s = 0; s < q; ++s) {
    text += std::to_string(2 * s - (q - 1)) + (s % 16 == 15 ? "\n" : " ");
  }
  return text;
}

// The regular (3,6) code over GF(4096).
inline const std::string REGULAR_3_6_GF4096_CODE = EvenLevelsCode(3, 6, 4096);
