// The remembered result of HardDecision, for the decoder's in-order pass that
// replays the decisions its threads recorded.
#pragma once

#include <span>

int RememberedDecision();
void RememberDecision(int decision);

// The index of the p-th (from 1) entry equal to the largest entry above -1.0
// of m: HardDecision's choice after a tie draw of p.
int ChooseTied(std::span<const double> m, int p);
