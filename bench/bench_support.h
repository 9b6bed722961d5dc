// What the benchmarks share: the regular (3,6) code text, a moderate noise
// for it, and one thread pool per thread count.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "common/thread_pool.h"

// Code text: l 3, r 6 and q evenly spaced levels -(q-1), ..., q-1.
inline std::string RegularCodeText(int q, int variable_degree = 3) {
  std::ostringstream text;
  text << "l " << variable_degree << " 1.0\nr " << 2 * variable_degree << " 1.0\nm " << q;
  for (int s = 0; s < q; ++s) {
    text << ' ' << 2 * s - (q - 1);
  }
  text << '\n';
  return text.str();
}

// About 1.5 dB above the smallest SNR at which the channel carries the
// code's log2(q) / 2 bits per use: noisy, so messages are far from certain.
inline double ModerateSnrDb(int q) {
  const double bits = std::log2(q) / 2;
  return 10 * std::log10(std::pow(2.0, 2 * bits) - 1) + 1.5;
}

// One pool per thread count, kept for the whole benchmark run.
inline thread_pool& PoolOf(int threads) {
  static std::map<int, std::unique_ptr<thread_pool>> pools;
  std::unique_ptr<thread_pool>& pool = pools[threads];
  if (!pool) {
    pool = std::make_unique<thread_pool>(threads);
  }
  return *pool;
}
