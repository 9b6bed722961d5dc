// Free operations of the decoder shared by the updates and the error rates.
#pragma once

#include "code/mapping.h"
#include "decoder/workspace.h"
#include "message/message.h"

class Channel;

// The arg-max of the first count entries of m; among t >= 2 tied entries one
// is chosen by 1 + uniform_int(t), the only draw. A message without entries
// returns the previous result (0 before the first call).
int HardDecision(const message& m);

// Sets the result that HardDecision remembers back to 0, as before its first
// call, so that a run does not depend on the decisions of earlier runs.
void ForgetLastDecision();

// Initial message of a variable node with coset symbol c and channel output
// y: entry a is the channel likelihood of level levels[a + c], normalised.
// Returns a reference to one static result, overwritten by every call.
const message& InitialMessage(GFq c, Channel& channel, const mapping& map, double y);

// For edge j of a check node: the product of forward[j] and backward[j],
// transformed back and with its index negated, in workspace.edge_result.
const message& CheckToEdgeMessage(decoder_workspace& workspace, int j);
