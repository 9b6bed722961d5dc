// Normalisation of messages and the unscaled Walsh-Hadamard transform that
// turns GF(2^m) convolutions into entry-by-entry products.
#include "message/message.h"

#include "common/fatal.h"
#include "gf/gfq.h"
#include "message/transform_kernel.h"

namespace message {

void Normalize(std::span<double> m) {
  if (m.empty()) {
    return;
  }
  double sum = 0.0;
  for (const double x : m) {
    sum += x;
  }
  // "Not above zero" also catches a NaN sum, which falls back to uniform.
  if (sum > 0.0) {
    for (double& x : m) {
      x /= sum;
    }
  } else {
    const double uniform = 1.0 / static_cast<double>(m.size());
    for (double& x : m) {
      x = uniform;
    }
  }
}

void DFT2(std::span<double> m) {
  if (GFq::modulo_mode && GFq::q != 2) {
    Fail("Error, message::DFT2:  Only q that is a power of 2 is supported.\n");
  }
  if (m.empty()) {
    return;
  }
  const int size = 1 << GFq::log_2_q;
  if (static_cast<int>(m.size()) != size || !TransformOfSize(size, m.data())) {
    Fail("Error, message::DFT2:  the message does not hold q entries.\n");
  }
}

}  // namespace message
