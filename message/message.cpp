// Message copy rules, normalisation and the unscaled Walsh-Hadamard transform
// that turns GF(2^m) convolutions into entry-by-entry products.
#include "message/message.h"

#include "common/fatal.h"

message::message(const message& other) : count(other.count) {
  for (int i = 0; i < count; ++i) {
    prob[i] = other.prob[i];
  }
}

message& message::operator=(const message& other) {
  if (this == &other) {
    return *this;
  }
  count = other.count;
  for (int i = 0; i < count; ++i) {
    prob[i] = other.prob[i];
  }
  return *this;
}

void message::Normalize() {
  if (count <= 0) {
    return;
  }
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    sum += prob[i];
  }
  // "Not above zero" also catches a NaN sum, which falls back to uniform.
  if (sum > 0.0) {
    for (int i = 0; i < count; ++i) {
      prob[i] /= sum;
    }
  } else {
    for (int i = 0; i < count; ++i) {
      prob[i] = 1.0 / count;
    }
  }
}

// Requires count = q = 2^log_2_q (count -1 leaves the message unchanged).
// Modulo mode has no such transform except for q = 2, where it is the single
// butterfly of stage 0.
// Stage s applies the butterfly (u, v) -> (u + v, u - v) to every pair of
// entries whose indices differ only in bit 2^s; the pairs of one stage are
// disjoint, so each is updated in place from its two old values.
void message::DFT2() {
  if (GFq::modulo_mode && GFq::q != 2) {
    Fail("Error, message::DFT2:  Only q that is a power of 2 is supported.\n");
  }
  for (int stage = 0; stage < GFq::log_2_q; ++stage) {
    const int bit = 1 << stage;
    for (int block = 0; block < count; block += 2 * bit) {
      for (int i = block; i < block + bit && i + bit < count; ++i) {
        const double u = prob[i];
        const double v = prob[i + bit];
        prob[i] = u + v;
        prob[i + bit] = u - v;
      }
    }
  }
}
