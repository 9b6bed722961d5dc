// Variable-node update of the belief-propagation decoder: new rightbound
// messages, the a-posteriori message and its hard decision with random ties.
#include "code/graph.h"
#include "common/random.h"
#include "decoder/decoder.h"
#include "decoder/workspace.h"

namespace {
// The last decision made; returned again for a message without entries.
int last_decision = 0;
}  // namespace

void ForgetLastDecision() {
  last_decision = 0;
}

int HardDecision(const message& m) {
  if (m.count <= 0) {
    return last_decision;
  }
  double max = -1.0;
  int ties = 0;
  for (int i = 0; i < m.count; ++i) {
    if (m[i] > max) {
      max = m[i];
      last_decision = i;
      ties = 1;
    } else if (m[i] == max) {
      ++ties;
    }
  }
  if (ties >= 2) {
    // Exactly one draw, and only on a tie: every later random number depends on it.
    const int chosen = 1 + uniform_int(ties);
    int seen = 0;
    for (int i = 0; i < m.count; ++i) {
      if (m[i] == max && ++seen == chosen) {
        last_decision = i;
        break;
      }
    }
  }
  return last_decision;
}

void variable_node::CombineExcept(int excluded, message& result) const {
  result = channel_message;
  for (int i = 0; i < degree; ++i) {
    const message& incoming = edges[i]->leftbound;
    // A check node that wrote nothing (fields without the transform) is neutral.
    if (i == excluded || incoming.count <= 0) {
      continue;
    }
    for (int k = 0; k < result.count; ++k) {
      result[k] = result[k] * incoming[k];
    }
  }
  result.Normalize();
}

// Each rightbound message is built from scratch rather than by dividing out
// the excluded edge or sharing partial products, which would round differently.
void variable_node::Update(decoder_workspace& workspace) {
  for (int i = 0; i < degree; ++i) {
    CombineExcept(i, workspace.combined);
    edges[i]->rightbound = workspace.combined;
  }
  Decide(workspace);
}

// Runs in every iteration although nothing reads `decision`: its tie draws
// move the shared generator, and with it every later random number.
void variable_node::Decide(decoder_workspace& workspace) {
  CombineExcept(-1, workspace.combined);
  app_message = workspace.combined;
  decision = HardDecision(app_message);
}
