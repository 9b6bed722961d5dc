// The hard decision: the arg-max of a message with a uniform random choice
// among tied entries.
#pragma once

#include <span>

class random_source;

// The arg-max of m; among t >= 2 tied entries one is chosen by
// 1 + ties.UniformInt(t), the only draw. The result is stored in
// `last_decision`; an empty message returns `last_decision` unchanged.
int HardDecision(std::span<const double> m, int& last_decision, random_source& ties);
// The same with the tie drawn from the process-wide generator.
int HardDecision(std::span<const double> m, int& last_decision);

// The index of the p-th (from 1) entry equal to the largest entry above -1.0
// of m: HardDecision's choice after a tie draw of p.
int ChooseTied(std::span<const double> m, int p);
