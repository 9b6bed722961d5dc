// Test support: messages written out as lists of entries, and exact
// comparisons of messages held as spans.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

// The entries of a message span, to compare or print.
inline std::vector<double> Entries(std::span<const double> m) {
  return std::vector<double>(m.begin(), m.end());
}

// True when both hold the same doubles, bit for bit (so -0.0 differs from 0.0
// and every NaN is compared by its bits).
inline bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

inline void ExpectNear(std::span<const double> actual, const std::vector<double>& expected,
                       double tolerance = 1e-12) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
  }
}
