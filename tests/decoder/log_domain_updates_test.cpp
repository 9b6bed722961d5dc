// Tests of the extended min-sum and min-max node updates against brute-force
// definitions on small nodes with labels, of the truncation and the filled
// entries, of the variable node, of the decision and channel ratios, of the
// decoder choice's texts, and of the decoder's independence of the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "channel/awgn_channel.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "common/thread_pool.h"
#include "decoder/decoder_choice.h"
#include "decoder/decoding_run.h"
#include "decoder/general_decoder.h"
#include "decoder/log_domain_updates.h"
#include "gf/gfq.h"
#include "tests/decoder/log_domain_reference.h"

namespace {

// q distinct random ratios in [0, 6), the one at a random symbol 0.
std::vector<double> RandomRatios(int q, std::mt19937& rng) {
  std::uniform_real_distribution<double> ratio(0.0, 6.0);
  std::vector<double> m(q);
  for (double& r : m) {
    r = ratio(rng);
  }
  // Puts the smallest entry at exactly 0, the form the variable node gives its outgoing messages.
  m[std::uniform_int_distribution<int>(0, q - 1)(rng)] = 0.0;
  return m;
}

std::vector<int> RandomLabels(int q, int d, std::mt19937& rng) {
  std::vector<int> labels(d);
  for (int& h : labels) {
    // Zero is left out because a label has to have an inverse: the outputs are re-indexed from h_j
    // x_j back to x_j.
    h = std::uniform_int_distribution<int>(1, q - 1)(rng);
  }
  return labels;
}

// Runs the check-node update on vectors.
ratio_vectors CheckNode(const log_check_parameters& p, int q, const std::vector<int>& labels,
                        const ratio_vectors& incoming) {
  const int d = static_cast<int>(labels.size());
  // Ratios are never negative, so an entry the update fails to write stays at -1 and shows up in
  // the comparison.
  ratio_vectors out(d, std::vector<double>(q, -1.0));
  std::vector<const double*> in_pointers;
  std::vector<double*> out_pointers;
  for (int j = 0; j < d; ++j) {
    in_pointers.push_back(incoming[j].data());
    out_pointers.push_back(out[j].data());
  }
  log_check_workspace work;
  // The workspace has to be sized for this q, nm and degree before the update runs in it.
  work.Reserve(q, p.nm, d);
  LogCheckNodeUpdate(p, q, d, in_pointers.data(), labels.data(), out_pointers.data(), work);
  return out;
}

// Compares with a small tolerance, because the brute force adds the ratios in another order than
// the update and may round differently. The size check comes first and leaves this helper on
// failure, so that the loops never index past `expected`.
void ExpectSame(const ratio_vectors& actual, const ratio_vectors& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t j = 0; j < actual.size(); ++j) {
    for (size_t x = 0; x < actual[j].size(); ++x) {
      EXPECT_NEAR(actual[j][x], expected[j][x], 1e-12) << "edge " << j << " symbol " << x;
    }
  }
}

struct node_case {
  int q;
  int degree;
};
// The nodes stay small because the brute force tries q^(d-1) assignments for each edge and symbol:
// {8, 4} already takes 4 * 8 * 512 = 16384 of them per call.
const node_case NODE_CASES[] = {{4, 2}, {4, 3}, {4, 4}, {8, 3}, {8, 4}};

// With every entry kept, the forward-backward chain is exact: EMS without
// offset or correction is min-sum (max-log BP), min-max is min of max.
TEST(log_check_node_test, every_entry_kept_matches_the_brute_force_definitions) {
  std::mt19937 rng(7);
  for (const node_case& c : NODE_CASES) {
    // The field is shared state that GFq arithmetic reads, so it has to be set for this q before
    // any node is computed, by the update or by the reference.
    GFq::Initialize(c.q);
    for (check_rule rule : {check_rule::min_sum, check_rule::min_max}) {
      for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(testing::Message() << "q " << c.q << " degree " << c.degree << " rule "
                                        << static_cast<int>(rule) << " trial " << trial);
        const std::vector<int> labels = RandomLabels(c.q, c.degree, rng);
        ratio_vectors in;
        for (int j = 0; j < c.degree; ++j) {
          in.push_back(RandomRatios(c.q, rng));
        }
        // With nm = q nothing is cut, neither at the inputs nor between the elementary nodes. As
        // the labels are nonzero and the degree is at least 2, every symbol also has an assignment
        // that satisfies the check, so no +inf reaches the comparison.
        const log_check_parameters p{rule, c.q, 0.0, 0.0};
        ExpectSame(CheckNode(p, c.q, labels, in), BruteForceCheckNode(rule, c.q, labels, in, c.q));
      }
    }
  }
}

// At degree 3 each output is one elementary check node of two cut inputs:
// its nm best symbols are the brute force over the cut inputs, and every
// other entry is the largest held ratio plus the fill offset (min-max: the
// largest held ratio).
TEST(log_check_node_test, truncation_keeps_the_nm_best_and_fills_the_rest) {
  std::mt19937 rng(11);
  const int q = 8;
  const int nm = 3;
  GFq::Initialize(q);
  for (check_rule rule : {check_rule::min_sum, check_rule::min_max}) {
    for (int trial = 0; trial < 20; ++trial) {
      const std::vector<int> labels = RandomLabels(q, 3, rng);
      ratio_vectors in;
      for (int j = 0; j < 3; ++j) {
        in.push_back(RandomRatios(q, rng));
      }
      // The min-max fill takes no offset, so 0 lets the same expectations below serve both rules.
      const double offset = rule == check_rule::min_sum ? 0.7 : 0.0;
      const ratio_vectors out = CheckNode({rule, nm, offset, 0.0}, q, labels, in);
      // The reference cuts only the inputs, which is enough at degree 3, where no intermediate
      // list is cut before the output. With more edges the chain would cut in between and could
      // differ from this.
      const ratio_vectors all = BruteForceCheckNode(rule, q, labels, in, nm);
      for (int j = 0; j < 3; ++j) {
        std::vector<double> sorted = all[j];
        std::sort(sorted.begin(), sorted.end());
        // This is finite: one symbol of the first input added to the 3 kept symbols of the second
        // already gives 3 different sums, so at least nm symbols are reachable.
        const double largest_held = sorted[nm - 1];
        // A ratio equal to the largest held one may be held or not (min-max
        // ties often); either way it reads as held or as the fill.
        for (int x = 0; x < q; ++x) {
          if (all[j][x] < largest_held) {
            EXPECT_DOUBLE_EQ(out[j][x], all[j][x]);
          } else if (all[j][x] > largest_held) {
            // With held ratios 0, 0.4 and 1.1, every symbol whose own ratio is larger reads 1.1 +
            // 0.7 = 1.8 under min-sum and 1.1 under min-max. Symbols out of reach, at +inf in the
            // reference, come here too.
            EXPECT_DOUBLE_EQ(out[j][x], largest_held + offset);
          } else {
            EXPECT_TRUE(out[j][x] == all[j][x] || out[j][x] == largest_held + offset);
          }
        }
      }
    }
  }
}

// The correction lowers every held ratio, never below 0; the fill follows
// the corrected ratios.
TEST(log_check_node_test, correction_lowers_held_ratios_down_to_zero) {
  std::mt19937 rng(3);
  GFq::Initialize(4);
  const std::vector<int> labels = {1, 3, 2};
  ratio_vectors in;
  for (int j = 0; j < 3; ++j) {
    in.push_back(RandomRatios(4, rng));
  }
  const ratio_vectors all = BruteForceCheckNode(check_rule::min_sum, 4, labels, in, 4);
  // nm = 4 holds all symbols of GF(4), so none takes the fill and the offset of 0.5 cannot show in
  // the result. Only the correction of 1 separates the two sides: 2.5 becomes 1.5, and 0.4 becomes
  // 0.
  const ratio_vectors out = CheckNode({check_rule::min_sum, 4, 0.5, 1.0}, 4, labels, in);
  for (int j = 0; j < 3; ++j) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_NEAR(out[j][x], std::max(0.0, all[j][x] - 1.0), 1e-12);
    }
  }
}

// Ratios from a few small integers: many ties, between symbols of one
// message and between combinations.
std::vector<double> TiedRatios(int q, std::mt19937& rng) {
  // Small integers add without rounding, so combinations tie exactly: 1 + 3 and 2 + 2 are the same
  // double. The order by symbol then has to decide which entries are held.
  std::uniform_int_distribution<int> level(0, 4);
  std::vector<double> m(q);
  for (double& r : m) {
    r = level(rng);
  }
  m[std::uniform_int_distribution<int>(0, q - 1)(rng)] = 0.0;
  return m;
}

// Every byte of every output, truncated or not, ties or not, is the chain of
// elementary check nodes as defined (each one by brute force over all pairs).
TEST(log_check_node_test, every_byte_follows_the_chain_of_elementary_nodes) {
  struct chain_case {
    int q;
    int degree;
    log_check_parameters p;
  };
  // The cases mix nm below q, nm = q and nm = 1, where a single entry survives each step. The odd
  // q (7, 11, 13, 31) matter for the sign in x_j = h_j^-1 (-s): in the fields with q a power of
  // two, -s equals s, and a lost minus would go unnoticed.
  const chain_case cases[] = {
      {8, 3, {check_rule::min_sum, 3, 0.5, 0.0}},    {8, 6, {check_rule::min_sum, 4, 0.25, 0.5}},
      {16, 4, {check_rule::min_max, 5, 0.0, 0.0}},   {16, 6, {check_rule::min_sum, 16, 0.5, 0.0}},
      {64, 6, {check_rule::min_sum, 16, 0.5, 0.0}},  {64, 5, {check_rule::min_max, 16, 0.0, 0.0}},
      {13, 4, {check_rule::min_sum, 6, 1.0, 0.0}},   {2, 3, {check_rule::min_max, 2, 0.0, 0.0}},
      {16, 5, {check_rule::min_sum, 1, 0.5, 0.0}},   {7, 4, {check_rule::min_max, 1, 0.0, 0.0}},
      {8, 4, {check_rule::min_max, 8, 0.0, 0.0}},    {31, 5, {check_rule::min_sum, 9, 0.5, 0.25}},
      {256, 4, {check_rule::min_sum, 16, 0.5, 0.0}}, {64, 4, {check_rule::min_max, 32, 0.0, 0.0}},
      {7, 5, {check_rule::min_sum, 7, 0.5, 0.0}},    {11, 4, {check_rule::min_max, 11, 0.0, 0.0}},
  };
  std::mt19937 rng(17);
  for (const chain_case& c : cases) {
    GFq::Initialize(c.q);
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE(testing::Message() << "q " << c.q << " degree " << c.degree << " nm " << c.p.nm
                                      << " trial " << trial);
      const std::vector<int> labels = RandomLabels(c.q, c.degree, rng);
      ratio_vectors in;
      for (int j = 0; j < c.degree; ++j) {
        // Few levels, two levels (ties nearly everywhere) or distinct ratios.
        std::vector<double> m = trial % 3 == 2 ? RandomRatios(c.q, rng) : TiedRatios(c.q, rng);
        if (trial % 3 == 1) {
          for (double& r : m) {
            // Folds levels 1 to 4 into one, so {0, 3, 1, 0} becomes {0, 1, 1, 0}. The zeros stay,
            // so that the smallest ratio is still 0.
            r = r == 0.0 ? 0.0 : 1.0;
          }
        }
        in.push_back(m);
      }
      // Compared exactly, without a tolerance. Floating-point addition depends on grouping: (0.1 +
      // 0.2) + 0.3 and 0.1 + (0.2 + 0.3) differ in the last bit. The update therefore has to add
      // the ratios in the grouping of the forward and backward lists, and break ties in the same
      // way; a change to the order of combination fails here even where it is mathematically
      // equal.
      EXPECT_EQ(CheckNode(c.p, c.q, labels, in), ChainCheckNode(c.p, c.q, labels, in));
    }
  }
}

// A combination of ratio +inf is never held: lists whose last entries are
// +inf give the outputs of the same lists without them, and lists shorter
// than nm (down to a single entry) give at most their combinations.
TEST(log_check_node_test, infinite_entries_are_never_held_and_short_lists_stay_short) {
  const double inf = std::numeric_limits<double>::infinity();
  struct short_case {
    int q;
    int degree;
    int nm;
    check_rule rule;
  };
  const short_case cases[] = {{64, 6, 16, check_rule::min_sum},
                              {64, 4, 16, check_rule::min_max},
                              {13, 4, 5, check_rule::min_sum},
                              {8, 3, 8, check_rule::min_sum}};
  std::mt19937 rng(23);
  for (const short_case& c : cases) {
    GFq::Initialize(c.q);
    log_check_workspace work;
    // One workspace serves all trials of a case and both calls in each, so an update that relied
    // on what an earlier call left behind would give differing results.
    work.Reserve(c.q, c.nm, c.degree);
    const log_check_parameters p{c.rule, c.nm, 0.5, 0.0};
    for (int trial = 0; trial < 10; ++trial) {
      SCOPED_TRACE(testing::Message() << "q " << c.q << " nm " << c.nm << " trial " << trial);
      const std::vector<int> labels = RandomLabels(c.q, c.degree, rng);
      // Input lists: distinct symbols, sorted ratios; `finite` entries of
      // each, then +inf up to nm in the first set, nothing in the second.
      std::vector<double> value(c.degree * c.nm), out_value(2 * c.degree * c.nm, -1.0);
      std::vector<int> symbol(c.degree * c.nm), out_symbol(2 * c.degree * c.nm, -1);
      std::vector<int> full(c.degree, c.nm), finite(c.degree), out_count(2 * c.degree, -1);
      std::vector<double> fill(2 * c.degree, -1.0);
      std::vector<truncated_message> with_inf, without, out_inf, out_plain;
      for (int i = 0; i < c.degree; ++i) {
        std::vector<int> symbols(c.q);
        std::iota(symbols.begin(), symbols.end(), 0);
        std::shuffle(symbols.begin(), symbols.end(), rng);
        // The length passed is nm and not q, since a list holds only nm ratios. Even trials have
        // ties, odd ones distinct values; sorting puts the guaranteed 0 first.
        std::vector<double> ratios =
            trial % 2 == 0 ? TiedRatios(c.nm, rng) : RandomRatios(c.nm, rng);
        std::sort(ratios.begin(), ratios.end());
        // At least one entry is finite, so every list has something to combine.
        finite[i] = std::uniform_int_distribution<int>(1, c.nm)(rng);
        for (int k = 0; k < c.nm; ++k) {
          value[i * c.nm + k] = k < finite[i] ? ratios[k] : inf;
          symbol[i * c.nm + k] = symbols[k];
        }
        // Both sets point to the same ratios and symbols and differ only in the count. With nm = 5
        // and 2 finite entries, the first reads 0, 1.2, inf, inf, inf and the second stops after
        // 1.2.
        with_inf.push_back({&value[i * c.nm], &symbol[i * c.nm], &full[i], nullptr});
        without.push_back({&value[i * c.nm], &symbol[i * c.nm], &finite[i], nullptr});
      }
      for (int j = 0; j < 2 * c.degree; ++j) {
        (j < c.degree ? out_inf : out_plain)
            .push_back({&out_value[j * c.nm], &out_symbol[j * c.nm], &out_count[j], &fill[j]});
      }
      LogCheckNodeLists(p, c.degree, with_inf.data(), labels.data(), out_inf.data(), work);
      LogCheckNodeLists(p, c.degree, without.data(), labels.data(), out_plain.data(), work);
      for (int j = 0; j < c.degree; ++j) {
        const int count = out_count[j];
        // Fatal on a mismatch, because the loop below reads `count` entries from both runs.
        ASSERT_EQ(count, out_count[c.degree + j]) << "edge " << j;
        int combinations = 1;
        for (int i = 0; i < c.degree; ++i) {
          // An upper bound on the symbols edge j can hold: the product of the other edges' finite
          // counts, capped at q. Counts of 2, 9, 3 and 1 give edge 1 at most 2 * 3 * 1 = 6
          // symbols, and nm = 5 lowers that to 5. Capping at every step is harmless because no
          // factor is below 1. The true count can be smaller, as several combinations may add up
          // to the same symbol.
          combinations = i == j ? combinations : std::min(c.q, combinations * finite[i]);
        }
        EXPECT_LE(count, std::min(c.nm, combinations)) << "edge " << j;
        // The fill derives from the largest held ratio, so a +inf entry that slipped into a list
        // would spoil it as well.
        EXPECT_EQ(fill[j], fill[c.degree + j]) << "edge " << j;
        for (int k = 0; k < count; ++k) {
          EXPECT_EQ(out_value[j * c.nm + k], out_value[(c.degree + j) * c.nm + k]);
          EXPECT_EQ(out_symbol[j * c.nm + k], out_symbol[(c.degree + j) * c.nm + k]);
          EXPECT_LT(out_value[j * c.nm + k], inf);
        }
      }
    }
  }
}

// The nm smallest ratios, ties by symbol, whichever way the cut is found.
TEST(log_message_test, cut_keeps_the_smallest_ratios_ties_by_symbol) {
  struct cut_case {
    int q;
    int nm;
  };
  // The pairs range from a single kept entry, {16, 1}, to no cut at all, {64, 64} and {4, 4}. The
  // sizes in between include some that are not powers of two.
  const cut_case cases[] = {{64, 16},  {64, 15},   {64, 32}, {64, 64}, {256, 16},
                            {256, 64}, {256, 100}, {16, 1},  {13, 4},  {4, 4}};
  std::mt19937 rng(29);
  const double inf = std::numeric_limits<double>::infinity();
  for (const cut_case& c : cases) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message() << "q " << c.q << " nm " << c.nm << " trial " << trial);
      std::vector<double> m = trial % 2 == 0 ? TiedRatios(c.q, rng) : RandomRatios(c.q, rng);
      if (trial >= 4) {
        // The last two trials place a +inf at index 4 or 5 (0 or 1 for q = 4). That is always in
        // the lower half, so the fill of the upper half on the next line does not overwrite it.
        // The run of equal ones then puts long ties near the cut.
        m[static_cast<size_t>(trial) % m.size()] = inf;
        std::fill(m.begin() + c.q / 2, m.end(), 1.0);
      }
      std::vector<int> order(c.q);
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&m](int a, int b) { return m[a] < m[b]; });
      std::vector<double> value(c.nm, -1.0);
      std::vector<int> symbol(c.nm, -1);
      int count = -1;
      CutMessage(m.data(), c.q, c.nm, {value.data(), symbol.data(), &count, nullptr});
      // The count is nm even where the +inf entry is among those kept, as with nm = q: the cut
      // does not drop infinite ratios, unlike the lists of the check node.
      ASSERT_EQ(count, c.nm);
      for (int k = 0; k < c.nm; ++k) {
        EXPECT_EQ(symbol[k], order[k]) << "entry " << k;
        EXPECT_EQ(value[k], m[order[k]]) << "entry " << k;
      }
    }
  }
}

// A part of the variable node (some outgoing messages, some incoming ones
// given in full, with or without the a-posteriori message) gives what the
// whole update gave for that part and leaves the rest alone.
void ExpectSameVisit(int q, int nm, int degree, int trial, bool portable,
                     const std::vector<double>& channel,
                     const std::vector<truncated_message>& incoming, const ratio_vectors& expanded,
                     const std::vector<truncated_message>& whole,
                     const std::vector<smallest_record>& whole_records,
                     const std::vector<double>& whole_app) {
  // At least one list is allocated even at degree 0, so the pointers handed over point to real
  // storage.
  const size_t lists = static_cast<size_t>(std::max(1, degree));
  std::vector<double> value(lists * nm, -1.0);
  std::vector<int> symbol(lists * nm, -1), count(lists, -1);
  std::vector<truncated_message> outgoing;
  // An array of bool and not std::vector<bool>, whose packed elements offer no pointer to bool for
  // the visit to take.
  const std::unique_ptr<bool[]> wanted = std::make_unique<bool[]>(lists);
  std::vector<const double*> full(lists, nullptr);
  for (size_t i = 0; i < lists; ++i) {
    outgoing.push_back({value.data() + i * nm, symbol.data() + i * nm, &count[i], nullptr});
    // The pattern moves with the trial: trial 0 leaves out list 0, trial 1 list 2 and trial 2 list
    // 1, so each position is skipped in some trials and computed in others.
    wanted[i] = (static_cast<int>(i) + trial) % 3 != 0;
    // Odd edges are given in full and even ones by a null pointer, which leaves them to their cut
    // list. Both forms describe the same message, so mixing them must not change a bit of the
    // result.
    full[i] = i % 2 == 1 ? expanded[i].data() : nullptr;
  }
  variable_visit visit;
  visit.full = full.data();
  visit.wanted = wanted.get();
  visit.app = trial % 4 < 2;
  log_variable_workspace work;
  work.Reserve(q, degree, portable);
  // A recognisable starting value: a record that the visit should leave alone must still hold it
  // afterwards.
  const smallest_record untouched{7, 7};
  std::vector<smallest_record> records(degree + 1, untouched);
  LogVariableNodeVisit(q, nm, degree, channel.data(), incoming.data(), visit, outgoing.data(),
                       records.data(), work);
  for (int j = 0; j < degree; ++j) {
    SCOPED_TRACE(testing::Message() << "part, outgoing " << j);
    const smallest_record expected = wanted[j] ? whole_records[j] : untouched;
    EXPECT_EQ(records[j].ties, expected.ties);
    EXPECT_EQ(records[j].first, expected.first);
    EXPECT_EQ(count[j], wanted[j] ? *whole[j].count : -1);
    if (wanted[j]) {
      EXPECT_EQ(std::vector<double>(outgoing[j].value, outgoing[j].value + nm),
                std::vector<double>(whole[j].value, whole[j].value + nm));
      EXPECT_EQ(std::vector<int>(outgoing[j].symbol, outgoing[j].symbol + nm),
                std::vector<int>(whole[j].symbol, whole[j].symbol + nm));
    }
  }
  // The record behind those of the edges, at index `degree`, belongs to the a-posteriori message
  // and changes only when that message was asked for.
  const smallest_record expected = visit.app ? whole_records[degree] : untouched;
  EXPECT_EQ(records[degree].ties, expected.ties);
  EXPECT_EQ(records[degree].first, expected.first);
  if (visit.app) {
    EXPECT_EQ(std::vector<double>(work.App(), work.App() + q), whole_app);
  }
}

// The variable node on cut messages gives, byte for byte, the full update on
// the expanded messages, its decision passes and its cut outputs, and any
// part of it what the whole gave.
TEST(log_variable_node_test, cut_messages_give_the_full_update_and_its_cuts) {
  struct variable_case {
    int q;
    int nm;
    int degree;
  };
  // The degrees include 0, where the channel alone decides, and 1, where the outgoing message
  // carries nothing but the channel. AVX-512 handles 8 doubles at a time, and several q and nm
  // here (13, 29, 15, 7) are not multiples of that, so the remainders are exercised too.
  const variable_case cases[] = {{64, 16, 3}, {64, 15, 3}, {256, 16, 2}, {16, 16, 4},
                                 {64, 8, 1},  {8, 3, 5},   {13, 4, 3},   {64, 16, 0},
                                 {64, 1, 3},  {29, 7, 3},  {64, 32, 3},  {256, 64, 3}};
  std::mt19937 rng(31);
  for (const variable_case& c : cases) {
    for (int trial = 0; trial < 8; ++trial) {
      SCOPED_TRACE(testing::Message() << "q " << c.q << " nm " << c.nm << " degree " << c.degree
                                      << " trial " << trial);
      const bool tied = trial % 2 == 0;
      std::vector<double> channel = tied ? TiedRatios(c.q, rng) : RandomRatios(c.q, rng);
      if (trial >= 6) {
        // The last two trials make one symbol impossible according to the channel, so the sums and
        // the search for the smallest have to cope with +inf.
        channel[static_cast<size_t>(trial) % channel.size()] =
            std::numeric_limits<double>::infinity();
      }
      // Leftbound messages: nm distinct symbols with their ratios and a fill.
      const size_t lists = static_cast<size_t>(std::max(1, c.degree));
      // All storage gets its full size here because the messages keep pointers into it. Growing
      // one of these vectors later would leave them dangling.
      std::vector<double> value(lists * c.nm), fill(lists);
      std::vector<int> symbol(lists * c.nm), count(lists, c.nm);
      std::vector<truncated_message> incoming, outgoing;
      ratio_vectors expanded(lists, std::vector<double>(c.q));
      for (size_t i = 0; i < lists; ++i) {
        std::vector<int> symbols(c.q);
        std::iota(symbols.begin(), symbols.end(), 0);
        std::shuffle(symbols.begin(), symbols.end(), rng);
        const std::vector<double> ratios = tied ? TiedRatios(c.nm, rng) : RandomRatios(c.nm, rng);
        for (int k = 0; k < c.nm; ++k) {
          value[i * c.nm + k] = ratios[k];
          symbol[i * c.nm + k] = symbols[k];
        }
        // The fill lies within the range of the listed ratios, so an unlisted symbol can be better
        // than a listed one, and 2 also ties with one of the integer levels. The update therefore
        // cannot assume that the best symbols are among the listed ones.
        fill[i] = tied ? 2.0 : 4.5;
        incoming.push_back(
            {value.data() + i * c.nm, symbol.data() + i * c.nm, &count[i], &fill[i]});
        // Writes the same message out as q ratios, the input for the full update that serves as
        // the reference.
        ExpandMessage(incoming.back(), c.q, expanded[i].data());
      }
      std::vector<double> out_value(lists * c.nm, -1.0);
      std::vector<int> out_symbol(lists * c.nm, -1), out_count(lists, -1);
      for (size_t i = 0; i < lists; ++i) {
        outgoing.push_back(
            {out_value.data() + i * c.nm, out_symbol.data() + i * c.nm, &out_count[i], nullptr});
      }
      // The plain code and, where the processor has it, the AVX-512 kernel.
      for (bool portable : {true, false}) {
        SCOPED_TRACE(portable ? "plain" : "fastest");
        log_variable_workspace work;
        work.Reserve(c.q, c.degree, portable);
        std::vector<smallest_record> records(c.degree + 1);
        // One call yields everything compared below: the cut lists in `outgoing`, the decision
        // records, and the uncut messages that remain in the workspace.
        LogVariableNodeLists(c.q, c.nm, c.degree, channel.data(), incoming.data(), outgoing.data(),
                             records.data(), work);

        ratio_vectors full(lists, std::vector<double>(c.q));
        std::vector<double> app(c.q);
        std::vector<const double*> in_pointers;
        std::vector<double*> out_pointers;
        for (size_t i = 0; i < lists; ++i) {
          in_pointers.push_back(expanded[i].data());
          out_pointers.push_back(full[i].data());
        }
        std::vector<smallest_record> expected(c.degree + 1);
        // Reference for the same node: the full update on the expanded messages. Both passes of
        // the loop are held to it exactly, so the plain and the fastest code must also agree with
        // each other.
        LogVariableNodeUpdate(c.q, c.degree, channel.data(), in_pointers.data(),
                              out_pointers.data(), app.data(), expected.data());
        EXPECT_EQ(std::vector<double>(work.App(), work.App() + c.q), app);
        EXPECT_EQ(records[c.degree].ties, expected[c.degree].ties);
        EXPECT_EQ(records[c.degree].first, expected[c.degree].first);
        for (int j = 0; j < c.degree; ++j) {
          EXPECT_EQ(std::vector<double>(work.Outgoing(j), work.Outgoing(j) + c.q), full[j]);
          EXPECT_EQ(records[j].ties, expected[j].ties);
          EXPECT_EQ(records[j].first, expected[j].first);
          std::vector<double> cut_value(c.nm);
          std::vector<int> cut_symbol(c.nm);
          int cut_count = 0;
          // The expected list is the cut of the full outgoing message, so the order of entries and
          // the ties by symbol must match as well as the set of symbols.
          CutMessage(full[j].data(), c.q, c.nm, {cut_value.data(), cut_symbol.data(), &cut_count});
          EXPECT_EQ(out_count[j], cut_count);
          EXPECT_EQ(std::vector<double>(outgoing[j].value, outgoing[j].value + c.nm), cut_value);
          EXPECT_EQ(std::vector<int>(outgoing[j].symbol, outgoing[j].symbol + c.nm), cut_symbol);
        }
        // Has to follow the whole update, since it takes the lists and records just computed as
        // the expected values for the partial one.
        ExpectSameVisit(c.q, c.nm, c.degree, trial, portable, channel, incoming, expanded, outgoing,
                        records, app);
      }
    }
  }
}

TEST(log_check_node_test, degree_one_forces_symbol_zero) {
  GFq::Initialize(8);
  const std::vector<double> in = {0.0, 1, 2, 3, 4, 5, 6, 7};
  // With a single edge the check reads 5 x = 0, so x = 0 whatever the input says. Symbol 0 is the
  // only one held, at ratio 0, although nm would allow 4; the others take the fill, 0 + 0.5.
  const ratio_vectors out = CheckNode({check_rule::min_sum, 4, 0.5, 0.0}, 8, {5}, {in});
  EXPECT_EQ(out[0], std::vector<double>({0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}));
}

TEST(log_variable_node_test, matches_the_definition_with_its_app_message) {
  std::mt19937 rng(5);
  for (int degree : {1, 2, 3, 5}) {
    const int q = 8;
    const std::vector<double> channel = RandomRatios(q, rng);
    ratio_vectors in;
    for (int j = 0; j < degree; ++j) {
      in.push_back(RandomRatios(q, rng));
    }
    ratio_vectors out(degree, std::vector<double>(q));
    std::vector<double> app(q);
    std::vector<const double*> in_pointers;
    std::vector<double*> out_pointers;
    for (int j = 0; j < degree; ++j) {
      in_pointers.push_back(in[j].data());
      out_pointers.push_back(out[j].data());
    }
    LogVariableNodeUpdate(q, degree, channel.data(), in_pointers.data(), out_pointers.data(),
                          app.data());
    ExpectSame(out, BruteForceVariableNode(channel, in));
    // The a-posteriori message is the one towards an extra edge that brings nothing.
    ratio_vectors with_silent_edge = in;
    // An all-zero message adds nothing, so the output towards this last edge is the channel plus
    // all the real messages, less the smallest entry. At degree 2 it is output 2, which sums the
    // channel with messages 0 and 1.
    with_silent_edge.emplace_back(q, 0.0);
    ExpectSame({app}, {BruteForceVariableNode(channel, with_silent_edge).back()});
  }
}

TEST(log_decision_test, smallest_ratio_wins_and_ties_take_one_draw) {
  SeedGenerator(9);
  const std::vector<double> clear = {2.0, 0.0, 1.0, 3.0};
  EXPECT_EQ(SmallestRatioDecision(clear.data(), 4), 1);
  const std::vector<double> tied = {1.0, 0.0, 2.0, 0.0};
  for (int trial = 0; trial < 8; ++trial) {
    SeedGenerator(100 + trial);
    // Draws from the freshly seeded generator what the decision should draw, then seeds again so
    // that the decision sees the same state. 0 selects symbol 1, the first of the two tied, and 1
    // selects symbol 3. A decision that drew in another way would fall out of step with this on
    // some seeds.
    const int expected = uniform_int(2) == 0 ? 1 : 3;
    SeedGenerator(100 + trial);
    EXPECT_EQ(SmallestRatioDecision(tied.data(), 4), expected);
  }
}

TEST(log_channel_ratio_test, impossible_symbols_take_the_cap_and_never_inf) {
  const double inf = std::numeric_limits<double>::infinity();
  // The best log-likelihood, -1, becomes ratio 0, and -3 becomes -1 - (-3) = 2. Both -inf and NaN
  // count as impossible, and the NaN must not upset the search for the best.
  const std::vector<double> logl = {-1.0, -inf, std::nan(""), -3.0};
  std::vector<double> ratios(4);
  RatiosFromLogLikelihoods(logl.data(), 4, ratios.data());
  EXPECT_EQ(ratios, std::vector<double>({0.0, LLR_CAP, LLR_CAP, 2.0}));
  // With no possible symbol there is no best one to subtract; equal ratios of 0 then express no
  // preference.
  const std::vector<double> nothing = {-inf, -inf};
  std::vector<double> two(2);
  RatiosFromLogLikelihoods(nothing.data(), 2, two.data());
  EXPECT_EQ(two, std::vector<double>({0.0, 0.0}));
}

// An output so far from every level that every density underflows still
// gives the ratios of its exponents.
TEST(log_channel_ratio_test, gaussian_exponents_survive_where_densities_underflow) {
  GFq::Initialize(4);
  AWGN_Channel channel(1.0);
  mapping map;
  map.q = 4;
  const double levels[] = {-3, -1, 1, 3};
  for (int a = 0; a < 4; ++a) {
    map.levels[a] = levels[a];
  }
  // Far above the top level 3, so symbol 3 is nearest and gets ratio 0. For symbol 2 the exponents
  // give (59^2 - 57^2) / 2 = (3481 - 3249) / 2 = 116, while the density at level 3 is of the order
  // of exp(-1624.5), far below the smallest double. Ratios formed from the densities would have
  // nothing left to compare.
  const double y = 60.0;
  std::vector<double> logl(4);
  channel.SymbolLogLikelihoods(GFq(0), map, std::span<const double>(&y, 1), logl);
  std::vector<double> ratios(4);
  RatiosFromLogLikelihoods(logl.data(), 4, ratios.data());
  EXPECT_EQ(ratios[3], 0.0);
  EXPECT_NEAR(ratios[2], ((y - 1) * (y - 1) - (y - 3) * (y - 3)) / 2, 1e-9);
  EXPECT_EQ(channel.CalcProbForOutputGivenInput(y, 3.0), 0.0);  // the density itself underflows
  EXPECT_LT(ratios[0], LLR_CAP + 1);
}

TEST(decoder_choice_test, texts_read_resolve_and_name_the_decoder) {
  struct row {
    const char* text;
    int q;
    bool valid;
    const char* header;  // "" for bp; nullptr when NM exceeds q
  };
  // A bare "ems" at q = 8 lowers its default NM from 16 to 8, whereas an NM written out, as in
  // "minmax:65", is refused when it exceeds q. Parsing is not given q, so that text is still valid
  // there and fails only when resolved.
  const row rows[] = {
      {"bp", 64, true, ""},
      {"ems", 64, true, "Decoder = ems, NM = 16, offset = 0.5\n"},
      {"ems", 8, true, "Decoder = ems, NM = 8, offset = 0.5\n"},
      {"ems:32:0.25", 64, true, "Decoder = ems, NM = 32, offset = 0.25\n"},
      {"ems:8:1:0.5", 16, true, "Decoder = ems, NM = 8, offset = 1, correction = 0.5\n"},
      {"minmax", 64, true, "Decoder = minmax, NM = 16\n"},
      {"minmax:64", 64, true, "Decoder = minmax, NM = 64\n"},
      {"minmax:65", 64, true, nullptr},
      {"ems:0", 64, false, nullptr},
      {"ems:16:-1", 64, false, nullptr},
      {"ems:16:nan", 64, false, nullptr},
      {"ems:16:", 64, false, nullptr},
      {"ems:x", 64, false, nullptr},
      {"ems:1:2:3:4", 64, false, nullptr},
      {"minmax:4:1", 64, false, nullptr},
      {"bp:1", 64, false, nullptr},
      {"foo", 64, false, nullptr},
      {"", 64, false, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    decoder_choice choice;
    ASSERT_EQ(ParseDecoderChoice(r.text, choice), r.valid);
    // The remaining columns mean nothing for a text that does not parse, so `choice` is not used
    // any further.
    if (!r.valid) {
      continue;
    }
    // Resolving against q settles the NM that the header then prints, so it has to come before
    // DecoderHeaderLines.
    ASSERT_EQ(ResolveDecoderChoice(choice, r.q), r.header != nullptr);
    if (r.header != nullptr) {
      EXPECT_EQ(DecoderHeaderLines(choice), r.header);
    }
  }
  decoder_choice layered;
  layered.layered = true;
  EXPECT_EQ(DecoderHeaderLines(layered), "Schedule = layered\n");
  // The schedule is not part of the text. Parsing into a choice that already has `layered` set
  // must keep it, which callers that set the flag first rely on.
  ASSERT_TRUE(ParseDecoderChoice("minmax:4", layered));
  EXPECT_TRUE(layered.layered);
}

// One run of a (3,6) GF(4) code large enough to share among threads.
std::vector<double> RatesOfRun(const decoder_choice& choice, int threads) {
  // Clock and generator are reset at the start of every run, so that two calls with the same
  // choice differ only in the number of threads.
  FixCalendarTime(1000000000);
  SeedGenerator(21);
  std::istringstream text("l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n");
  LDPC_Code code(text);
  AWGN_Channel channel(GaussianSigma(7.5));
  channel.ProcessMapping(code.ensemble.symbol_mapping);
  // Declared before the decoders that hold a pointer to it, so it is destroyed after them.
  thread_pool pool(threads);
  bp_decoder unused(&pool);
  general_decoder decoder(choice, &pool);
  run_seeding seeding;
  decoding_run run(code, channel, unused, seeding);
  // The run's constructor asks for a bp_decoder; this hands it the general decoder, and has to
  // happen before Run.
  run.UseDecoder(decoder);
  struct silent : decode_observer {
    void InitialRate(double) override {}
    void Iteration(int, double) override {}
  } observer;
  return run.Run(run_plan{1, 6000, 12, stop_rule::rightbound}, observer).rates;
}

TEST(general_decoder_test, every_thread_count_gives_the_same_rates) {
  GFq::Initialize(4);
  for (const char* text : {"ems:4:0.5", "minmax:3", "bp"}) {
    for (bool layered : {false, true}) {
      decoder_choice choice;
      // The flag is set before the text is parsed and survives it, so each text runs under both
      // schedules.
      choice.layered = layered;
      ASSERT_TRUE(ParseDecoderChoice(text, choice));
      ASSERT_TRUE(ResolveDecoderChoice(choice, 4));
      SCOPED_TRACE(testing::Message() << text << (layered ? " layered" : ""));
      const std::vector<double> one = RatesOfRun(choice, 1);
      // Guards the back() and front() below, which need at least one rate.
      ASSERT_FALSE(one.empty());
      // The error rate must fall during the run. Otherwise the equalities below could hold for a
      // decoder that does nothing.
      EXPECT_LT(one.back(), one.front());
      // Exact equality of every rate: neither the sums nor the random draws for ties may depend on
      // how the nodes are shared among threads.
      EXPECT_EQ(RatesOfRun(choice, 4), one);
      EXPECT_EQ(RatesOfRun(choice, 7), one);
    }
  }
}

}  // namespace
