// A probability message over the q symbols of GF(q) and its Walsh-Hadamard
// transform over the additive group of GF(2^m).
#pragma once

#include "gf/gfq.h"

// Fixed-size record: count valid entries (-1: none yet), MAX_Q doubles.
// Copying copies the count, then only the first count entries; entries at and
// above count keep what the target held.
struct message {
  int count = -1;
  double prob[MAX_Q] = {};

  message() = default;
  message(const message& other);
  message& operator=(const message& other);

  double& operator[](const GFq& symbol) { return prob[symbol.val]; }
  const double& operator[](const GFq& symbol) const { return prob[symbol.val]; }
  double& operator[](int index) { return prob[index]; }
  const double& operator[](int index) const { return prob[index]; }

  // Divides the first count entries by their sum (taken in index order); a
  // sum that is not above 0 gives the uniform distribution 1/count instead.
  void Normalize();

  // In-place Walsh-Hadamard transform of q = 2^m entries, unscaled (applying
  // it twice multiplies by q). Ends the process in a modulo-mode field
  // other than q = 2.
  void DFT2();
};
