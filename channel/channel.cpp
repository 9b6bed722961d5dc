// The channel operations shared by every channel kind.
#include "channel/channel.h"

#include "channel/real_vector.h"

// The outputs are simulated in input order, so the random draws follow the
// order of the variable nodes.
void Channel::SimulateOutputs(const real_vector& inputs, real_vector& outputs) {
  outputs.Resize(inputs.count);
  for (int i = 0; i < inputs.count; ++i) {
    outputs[i] = SimulateOutput(inputs[i]);
  }
}
