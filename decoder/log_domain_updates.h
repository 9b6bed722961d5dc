// The node updates of the log-domain decoders, extended min-sum and min-max:
// messages are q ratios -log(P(x) / P(best)), 0 for the most likely symbol,
// or such ratios cut to their nm best, and every update works over a runtime
// q on arrays the caller lays out.
#pragma once

#include <cstdint>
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

// A message cut to its best entries, as the decoders pass it between nodes:
// `count` (ratio, symbol) pairs of distinct symbols, smallest ratio first
// (a cut of a full message orders ties by symbol), and the ratio `fill` of
// every symbol not held (leftbound messages only).
struct truncated_message {
  double* value = nullptr;
  int* symbol = nullptr;
  int* count = nullptr;
  double* fill = nullptr;
};

// Scratch of one thread for check nodes up to a degree: the lists of the
// forward-backward chain, an elementary check node's symbols found and next
// candidates, and the field tables. Reserve allocates (after the field is set
// up), the update itself does not; only they touch the members.
struct log_check_workspace {
  void Reserve(const galois_field& field, int kept, int largest_degree);
  // The same over the current field, of size field_size.
  void Reserve(int field_size, int kept, int largest_degree);
  // h * x in the field, by table up to q = 256.
  int Product(int h, int x) const;
  // Every entry of a list of symbols x replaced by h * x.
  void MultiplyAll(int h, const int* x, int entries, int* out) const;

  std::vector<double> value;  // 3 * degree lists of nm ratios: inputs, forward, backward
  std::vector<int> symbol;    // the symbol of each of those ratios
  std::vector<int> count;     // entries held by each list
  std::vector<double> found;  // q: an elementary check node's symbols in the order found
  std::vector<int> found_symbol;
  std::vector<std::uint64_t> seen;      // q bits: the symbols an elementary node has found
  std::vector<double> best;             // q: the smallest combination per symbol, +inf if none
  std::vector<double> candidate_value;  // nm: the combinations an elementary node may take next
  std::vector<int> candidate_row;
  std::vector<int> candidate_column;
  std::vector<double> out_value;  // degree lists of nm: the full-vector update's outputs
  std::vector<int> out_symbol;
  std::vector<int> out_count;
  std::vector<double> out_fill;
  std::vector<truncated_message> out_messages;
  std::vector<int> negative;  // q: -s
  std::vector<int> product;   // q * q: h * x, empty above q = 256
  int q = 0;
  int nm = 0;
  const galois_field* field = nullptr;
  bool modulo = false;  // the field's sum is taken modulo q
};

// The check node h_0 x_0 + ... + h_(d-1) x_(d-1) = 0 on cut messages: each
// incoming list (the nm smallest ratios of x_i, labels h_i in 1 .. q-1) is
// re-indexed by h_i x_i; a forward-backward chain of elementary check nodes,
// each keeping the nm best distinct sums of two lists (smallest combination
// per symbol under the rule, ties by symbol), gives every edge the best
// combinations of the others, which are re-indexed to x_j into outgoing[j]
// with the fill: the largest held ratio plus the fill offset (min-max: the
// largest held ratio itself). No work grows with q.
void LogCheckNodeLists(const log_check_parameters& parameters, int degree,
                       const truncated_message* incoming, const int* labels,
                       const truncated_message* outgoing, log_check_workspace& work);

// The same update on full messages of q ratios: each incoming message is cut
// to its nm smallest ratios (ties by symbol) and each outgoing one is written
// in full, the entries not held set to the fill.
void LogCheckNodeUpdate(const log_check_parameters& parameters, int q, int degree,
                        const double* const* incoming, const int* labels, double* const* outgoing,
                        log_check_workspace& work);

// The nm smallest ratios of a full message, ties by symbol, into `out`
// (its fill is left alone).
void CutMessage(const double* ratios, int q, int nm, const truncated_message& out);

// The full message of a cut one.
void ExpandMessage(const truncated_message& in, int q, double* out);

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

// Scratch of one thread for variable nodes up to a degree: the incoming cut
// messages expanded, the full outgoing messages and the a-posteriori one.
struct log_variable_workspace {
  // `portable` keeps to the plain code where the processor has AVX-512.
  void Reserve(int field_size, int largest_degree, bool portable = false);
  double* Outgoing(int j) { return outgoing[static_cast<std::size_t>(j)]; }
  double* App() { return app.data(); }

  std::vector<double> storage;  // (2 * degree + 1) * q
  std::vector<double*> expanded;
  std::vector<const double*> sources;  // each incoming message in full: expanded or given
  std::vector<double*> outgoing;
  std::vector<double> app;
  std::vector<double> candidate_value;  // q: the entries within a cut's bound
  std::vector<int> candidate_symbol;
  bool avx512 = false;  // the cut by the AVX-512 kernel
};

// The variable node on cut messages: the full outgoing messages and the
// a-posteriori one as LogVariableNodeUpdate gives them (left in `work`, with
// their decision passes in `records`, degree + 1 entries), each outgoing one
// cut to its nm smallest ratios into outgoing[j].
void LogVariableNodeLists(int q, int nm, int degree, const double* channel,
                          const truncated_message* incoming, const truncated_message* outgoing,
                          smallest_record* records, log_variable_workspace& work);

// Which parts of a variable node's update a caller takes: incoming message i
// in full from full[i] where `full` and it are not null (its cut ignored),
// outgoing message j only where wanted[j] (`wanted` null: every one), and
// the a-posteriori message only with `app`.
struct variable_visit {
  const double* const* full = nullptr;
  const bool* wanted = nullptr;
  bool app = true;
};

// LogVariableNodeLists restricted to the parts `visit` names, with the same
// bytes for those; the full sums of those are left in `work`.
void LogVariableNodeVisit(int q, int nm, int degree, const double* channel,
                          const truncated_message* incoming, const variable_visit& visit,
                          const truncated_message* outgoing, smallest_record* records,
                          log_variable_workspace& work);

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
