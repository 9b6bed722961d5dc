// Channel inputs of a run and the initial messages that the decoder starts
// from: one likelihood vector per variable node, computed from its output.
#include "channel/channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/fatal.h"
#include "common/report.h"
#include "decoder/decoder.h"

const message& InitialMessage(GFq c, Channel& channel, const mapping& map, double y) {
  // One result for the whole process, so no call allocates; the caller copies it.
  static message result;
  result.count = map.q;
  for (int a = 0; a < map.q; ++a) {
    // Entry a belongs to code symbol a; the node sent a's level shifted by its coset.
    const GFq sent = GFq(a) + c;
    result[a] = channel.CalcProbForOutputGivenInput(y, map.levels[sent.val]);
  }
  result.Normalize();
  return result;
}

void variable_node::InitFromChannelOutput(Channel& channel, double y) {
  channel_message = InitialMessage(coset_symbol, channel, *mapping_ptr, y);
  app_message = channel_message;
  for (int i = 0; i < degree; ++i) {
    edges[i]->rightbound = channel_message;
  }
}

void LDPC_Code::GetChannelInputs(real_vector& inputs) {
  inputs.Resize(variable_list.count);
  for (int i = 0; i < variable_list.count; ++i) {
    const variable_node& v = variable_list[i];
    inputs[i] = v.mapping_ptr->levels[v.coset_symbol.val];
  }
}

void LDPC_Code::Init_Messages(const real_vector& outputs) {
  if (outputs.count != variable_list.count) {
    Fail("LDPC_Code::Init_Messages: Incompatible sizes\n");
  }
  for (int i = 0; i < variable_list.count; ++i) {
    variable_list[i].InitFromChannelOutput(*channel, outputs[i]);
  }
}
