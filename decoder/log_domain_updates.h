// The node updates of the log-domain decoders, extended min-sum and min-max:
// messages are q ratios -log(P(x) / P(best)), 0 for the most likely symbol,
// and every update works over a runtime q on arrays the caller lays out.
#pragma once

#include <vector>

#include "gf/gfq.h"

class galois_field;
class random_source;

// How a check node combines two input ratios: their sum (extended min-sum)
// or their maximum (min-max).
enum class check_rule { min_sum, min_max };

struct log_check_parameters {
  check_rule rule = check_rule::min_sum;
  int nm = 16;               // entries kept of every message inside the check node
  double fill_offset = 0.5;  // added to the largest held ratio for the entries not held
  double correction = 0.0;   // subtracted from every held ratio (never below 0)
};

// Scratch of one thread for check nodes up to a degree: the lists of the
// forward-backward chain, an elementary check node's bests per symbol and
// the field tables. Reserve allocates (after the field is set up), the update itself
// does not; only they touch the members.
struct log_check_workspace {
  void Reserve(const galois_field& field, int kept, int largest_degree);
  // The same over the current field, of size field_size.
  void Reserve(int field_size, int kept, int largest_degree);
  // h * x in the field, by table up to q = 256.
  int Product(int h, int x) const;

  std::vector<double> value;  // 3 * degree lists of nm ratios: inputs, forward, backward
  std::vector<int> symbol;    // the symbol of each of those ratios
  std::vector<int> count;     // entries held by each list
  std::vector<double> best;   // q: an elementary check node's best per symbol, +inf if none
  std::vector<int> touched;   // q: the symbols whose best is finite
  std::vector<int> negative;  // q: -s
  std::vector<int> product;   // q * q: h * x, empty above q = 256
  int q = 0;
  int nm = 0;
  const galois_field* field = nullptr;
  bool modulo = false;  // the field's sum is taken modulo q
};

// The check node h_0 x_0 + ... + h_(d-1) x_(d-1) = 0: each incoming message
// (q ratios of x_i, labels h_i in 1 .. q-1) is cut to its nm smallest ratios
// and re-indexed by h_i x_i; a forward-backward chain of elementary check
// nodes, each keeping the nm best distinct sums of two lists (smallest
// combination per symbol under the rule), gives every edge the best
// combinations of the others, which are re-indexed to x_j. Entries not held
// get the largest held ratio plus the fill offset (min-max fills with the
// largest held ratio itself). Ties are ordered by symbol.
void LogCheckNodeUpdate(const log_check_parameters& parameters, int q, int degree,
                        const double* const* incoming, const int* labels, double* const* outgoing,
                        log_check_workspace& work);

// The first pass of a message's decision (see RecordSmallest).
struct smallest_record {
  symbol_value ties = 0;
  symbol_value first = 0;
};

// The variable node: outgoing message j is the channel ratios plus every
// incoming message but j's, less its smallest entry; `app` (q entries) takes
// the sum over all incoming messages, less its smallest entry. With
// `records` (degree + 1 entries), each outgoing message's decision pass is
// recorded in records[j] and app's in records[degree].
void LogVariableNodeUpdate(int q, int degree, const double* channel, const double* const* incoming,
                           double* const* outgoing, double* app,
                           smallest_record* records = nullptr);

// The decision of a log-domain message: the symbol with the smallest ratio;
// among t >= 2 tied entries the (1 + ties.UniformInt(t))-th, the only draw.
int SmallestRatioDecision(const double* ratios, int q, random_source& ties);
// The same with the tie drawn from the process-wide generator.
int SmallestRatioDecision(const double* ratios, int q);

// The first pass of that decision, drawing nothing: how many entries equal
// the smallest and the index of the first of them.
void RecordSmallest(const double* ratios, int q, symbol_value& ties, symbol_value& first);

// The channel ratios of a node from the log-likelihoods of its q symbols:
// largest minus each, at most LLR_CAP (a log-likelihood of -inf or NaN gives
// the cap), so that no later sum meets inf - inf.
inline constexpr double LLR_CAP = 1000.0;
void RatiosFromLogLikelihoods(const double* log_likelihoods, int q, double* ratios);
