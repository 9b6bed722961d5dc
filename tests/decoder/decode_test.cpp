// Tests of the decoding loop: the report lines, the three stopping rules,
// the two error rates and degenerate graphs, on small codes from code text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel/awgn_channel.h"
#include "channel/bsc_channel.h"
#include "channel/real_vector.h"
#include "code/graph.h"
#include "code/mapping.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/run_seeding.h"
#include "decoder/decision_errors.h"
#include "decoder/decoder.h"
#include "gf/gfq.h"

namespace {

constexpr std::time_t kFixedTime = 1000000000;

// Collects what Decode reports, as the driver would print it.
class line_recorder : public decode_observer {
 public:
  void InitialRate(double rate) override {
    std::ostringstream line;
    line << "Initial symbol error rate = " << rate;
    lines.push_back(line.str());
  }
  void Iteration(int iteration, double rate) override {
    char line[256];
    std::snprintf(line, sizeof line, "%d: Rightbound SER = %1.10f, %s", iteration, rate,
                  CalendarTimeText(CalendarTime()));
    std::string text(line);
    text.pop_back();
    lines.push_back(text);
  }
  std::vector<std::string> lines;
};

// One code with a fixed clock and seed, so its graph, its outputs and its tie
// draws repeat in every run. The graph is built straight from degree tables
// over GF(q), q the number of `levels`. A channel_p of 0 or more selects the
// binary symmetric channel; below 0, the Gaussian channel of sigma 0.5, whose
// outputs sit exactly on the levels so that no decision ties.
class decode_run {
 public:
  decode_run(std::vector<int> lambda_degree, std::vector<double> lambda_weight,
             std::vector<int> rho_degree, std::vector<double> rho_weight,
             const std::vector<double>& levels, int block_length, double channel_p) {
    FixCalendarTime(kFixedTime);
    SeedGenerator(1);
    GFq::Initialize(static_cast<int>(levels.size()));
    map_.q = static_cast<int>(levels.size());
    std::copy(levels.begin(), levels.end(), map_.levels);
    bsc_ = BSC_Channel(channel_p);
    awgn_ = AWGN_Channel(0.5);
    channel_ = channel_p >= 0 ? static_cast<Channel*>(&bsc_) : &awgn_;
    lambda_degree.push_back(-1);
    lambda_weight.push_back(-1.0);
    rho_degree.push_back(-1);
    rho_weight.push_back(-1.0);
    testing::internal::CaptureStderr();
    graph_.Generate(block_length, lambda_degree.data(), lambda_weight.data(), rho_degree.data(),
                    rho_weight.data(), seeding_,
                    [this](const graph_sizes& s) { decoder_.Reserve(s); });
    testing::internal::GetCapturedStderr();
    decoder_.Attach(graph_);
  }

  const bipartite_graph& Graph() const { return graph_; }

  // The errors of the decisions decoding ended on.
  decision_errors Errors() {
    std::vector<symbol_value> decisions;
    decoder_.FinalDecisions(decisions);
    return CountDecisionErrors(graph_, decisions);
  }

  // Sends the coset levels; the listed nodes' outputs arrive wrong: the bit
  // inverted, or the level of the next symbol after the coset symbol.
  void Transmit(const std::vector<int>& flipped) {
    GetChannelInputs(graph_, map_, inputs_);
    outputs_.Resize(inputs_.count);
    for (int i = 0; i < inputs_.count; ++i) {
      outputs_[i] = inputs_[i];
    }
    for (int i : flipped) {
      outputs_[i] = channel_ == &bsc_ ? 1.0 - outputs_[i]
                                      : map_.levels[(graph_.coset_symbol[i] + 1) % map_.q];
    }
    decoder_.Init_Messages(*channel_, map_, outputs_);
  }

  // Decodes and returns the report lines, each without its line end.
  std::vector<std::string> Decode(int max_iterations, decode_result* result = nullptr,
                                  stop_rule rule = stop_rule::rightbound) {
    line_recorder recorder;
    const decode_result r = decoder_.Decode(max_iterations, recorder, rule);
    if (result != nullptr) {
      *result = r;
    }
    return recorder.lines;
  }

  // Index of the first variable node with the given degree, or -1.
  int NodeOfDegree(int degree) const {
    for (int v = 0; v < graph_.N; ++v) {
      if (graph_.VariableDegree(v) == degree) {
        return v;
      }
    }
    return -1;
  }

 private:
  BSC_Channel bsc_;
  AWGN_Channel awgn_;
  Channel* channel_ = nullptr;
  mapping map_;
  run_seeding seeding_;
  bipartite_graph graph_;
  bp_decoder decoder_;
  real_vector inputs_;
  real_vector outputs_;
};

std::string InitialLine(double rate) {
  std::ostringstream line;
  line << "Initial symbol error rate = " << rate;
  return line.str();
}

// The progress line without the line end that the time text brings.
std::string ProgressLine(int iteration, double rate) {
  char line[256];
  std::snprintf(line, sizeof line, "%d: Rightbound SER = %1.10f, %s", iteration, rate,
                CalendarTimeText(kFixedTime));
  std::string text(line);
  text.pop_back();
  return text;
}

double RateOf(const std::string& progress_line) {
  return std::stod(progress_line.substr(progress_line.find('=') + 1));
}

// Over GF(3) there is no transform and the check nodes write nothing, so
// every iteration sees the same rightbound messages: the rate is constant
// from iteration 1 on.
decode_run SilentChecksRun(int block_length) {
  return decode_run({3}, {1.0}, {6}, {1.0}, {-1, 0, 1}, block_length, -1);
}
// A rate-1/4 code over GF(4) that sends each symbol as one bit.
decode_run BitCodeRun(int block_length, double channel_p) {
  return decode_run({3}, {1.0}, {4}, {1.0}, {0, 1, 1, 0}, block_length, channel_p);
}

TEST(decode_test, constant_rate_stops_after_52_lines_or_at_the_limit) {
  struct row {
    int max_iterations;
    int progress_lines;
  };
  const row cases[] = {{1000, 52}, {52, 52}, {10, 10}, {1, 1}, {0, 0}, {-3, 0}};
  for (const row& c : cases) {
    decode_run run = SilentChecksRun(60);
    run.Transmit({5});
    const int N = run.Graph().N;
    const int E = run.Graph().E;
    const int d = run.Graph().VariableDegree(5);
    const double initial = 1 - static_cast<double>(N - 1) / N;
    const double rate = 1 - static_cast<double>(E - d) / E;
    decode_result result;
    const std::vector<std::string> lines = run.Decode(c.max_iterations, &result);
    ASSERT_EQ(lines.size(), 1u + c.progress_lines) << "limit " << c.max_iterations;
    EXPECT_EQ(lines[0], InitialLine(initial));
    for (int i = 1; i <= c.progress_lines; ++i) {
      EXPECT_EQ(lines[i], ProgressLine(i, rate));
    }
    EXPECT_EQ(result.initial_rate, initial);
    EXPECT_EQ(result.rates, std::vector<double>(c.progress_lines, rate));
    EXPECT_EQ(result.stop, c.progress_lines == 52 ? stop_reason::stalled : stop_reason::limit);
  }
}

// Uniform channel messages stay uniform, so every decision is a random tie
// and the rate wanders: replay the stopping rule on the printed rates.
TEST(decode_test, every_new_best_rate_resets_the_stall_count) {
  decode_run run = BitCodeRun(24, 0.5);
  run.Transmit({});
  const std::vector<std::string> lines = run.Decode(100000);
  ASSERT_GT(lines.size(), 53u) << "no improvement after the first iteration";
  double best = 1e10;
  int stalled = 0;
  int improvements = 0;
  const int last = static_cast<int>(lines.size()) - 1;
  for (int i = 1; i <= last; ++i) {
    ASSERT_EQ(lines[i], ProgressLine(i, RateOf(lines[i])));
    const double rate = RateOf(lines[i]);
    if (rate < best) {
      best = rate;
      stalled = 0;
      improvements += i > 1;
    } else {
      ++stalled;
    }
    EXPECT_EQ(stalled > 50, i == last) << "iteration " << i;
  }
  EXPECT_GT(improvements, 0);
}

TEST(decode_test, stops_at_the_first_rate_below_1e_7) {
  decode_run run = BitCodeRun(48, 0.05);
  run.Transmit({0, 17});
  decode_result result;
  const std::vector<std::string> lines = run.Decode(1000, &result);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0], InitialLine(0));
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_GT(RateOf(lines[i]), 0) << lines[i];
  }
  EXPECT_EQ(lines.back(), ProgressLine(static_cast<int>(lines.size()) - 1, 0));
  EXPECT_EQ(result.rates.size(), lines.size() - 1);
  EXPECT_EQ(result.rates.back(), 0);
  EXPECT_EQ(result.stop, stop_reason::converged);
}

// The initial rate counts nodes, the rightbound rate counts edges; a node
// without edges counts only in the first.
TEST(decode_test, rates_count_nodes_and_edges) {
  decode_run run({2, 3}, {0.4, 0.6}, {6}, {0.8}, {-1, 0, 1}, 40, -1);
  const std::vector<int> flipped = {run.NodeOfDegree(2), run.NodeOfDegree(3), run.NodeOfDegree(0)};
  for (int node : flipped) {
    ASSERT_GE(node, 0);
  }
  run.Transmit(flipped);
  const int N = run.Graph().N;
  const int E = run.Graph().E;
  const std::vector<std::string> lines = run.Decode(1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], InitialLine(1 - static_cast<double>(N - 3) / N));
  EXPECT_EQ(lines[1], ProgressLine(1, 1 - static_cast<double>(E - 5) / E));
}

TEST(decode_test, graph_without_edges_reports_only_the_initial_rate) {
  decode_run run({3}, {1.0}, {}, {}, {0, 1}, 10, 0.1);
  ASSERT_EQ(run.Graph().E, 0);
  run.Transmit({2, 3});
  decode_result result;
  const std::vector<std::string> lines = run.Decode(20, &result);
  const double initial = 1 - static_cast<double>(run.Graph().N - 2) / run.Graph().N;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], InitialLine(initial));
  EXPECT_EQ(result.initial_rate, initial);
  EXPECT_TRUE(result.rates.empty());
}

// The parity rule: a real decoder's stop, which knows nothing of the word
// sent. With outputs exactly on the levels the initial decisions are the
// codeword, and no iteration runs.
TEST(decode_test, parity_rule_stops_before_iteration_1_on_a_codeword) {
  decode_run run({3}, {1.0}, {6}, {1.0}, {-3, -1, 1, 3}, 60, -1);
  run.Transmit({});
  decode_result result;
  const std::vector<std::string> lines = run.Decode(30, &result, stop_rule::parity);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], InitialLine(0));
  EXPECT_TRUE(result.rates.empty());
  EXPECT_EQ(result.stop, stop_reason::satisfied);
  EXPECT_EQ(result.final_rate, 0.0);
  EXPECT_EQ(run.Errors().unsatisfied_checks, 0);
}

// Two wrong symbols: the parity rule stops at the first iteration whose
// decisions satisfy every check, which here is the word sent, and never later
// than the rightbound rule; up to there both print the same lines.
TEST(decode_test, parity_rule_stops_on_the_first_satisfying_decisions) {
  decode_run rightbound = BitCodeRun(48, 0.05);
  rightbound.Transmit({0, 17});
  decode_result reference;
  const std::vector<std::string> reference_lines = rightbound.Decode(1000, &reference);
  ASSERT_EQ(reference.stop, stop_reason::converged);

  decode_run parity = BitCodeRun(48, 0.05);
  parity.Transmit({0, 17});
  decode_result result;
  const std::vector<std::string> lines = parity.Decode(1000, &result, stop_rule::parity);
  EXPECT_EQ(result.stop, stop_reason::satisfied);
  ASSERT_GE(lines.size(), 2u);
  ASSERT_LE(lines.size(), reference_lines.size());
  EXPECT_EQ(lines, std::vector<std::string>(reference_lines.begin(),
                                            reference_lines.begin() + lines.size()));
  EXPECT_EQ(result.final_rate, result.rates.back());
  const decision_errors errors = parity.Errors();
  EXPECT_EQ(errors.unsatisfied_checks, 0);
  EXPECT_EQ(errors.symbol_errors, 0);
}

// Over GF(3) the check nodes write nothing, the rate stays constant and the
// wrong symbol stays wrong: the parity rule has no stall rule and runs to the
// limit.
TEST(decode_test, parity_rule_runs_to_the_limit_without_a_stall_rule) {
  decode_run run = SilentChecksRun(60);
  run.Transmit({5});
  decode_result result;
  const std::vector<std::string> lines = run.Decode(120, &result, stop_rule::parity);
  EXPECT_EQ(lines.size(), 121u);
  EXPECT_EQ(result.stop, stop_reason::limit);
  EXPECT_GT(run.Errors().unsatisfied_checks, 0);
}

// Every decision a random tie: the parity rule adds no draw of its own, so
// its rates are those of the rightbound rule for as long as both run.
TEST(decode_test, parity_rule_draws_as_the_rightbound_rule) {
  decode_run rightbound = BitCodeRun(24, 0.5);
  rightbound.Transmit({});
  const std::vector<std::string> reference_lines = rightbound.Decode(100000);
  decode_run parity = BitCodeRun(24, 0.5);
  parity.Transmit({});
  const int iterations = static_cast<int>(reference_lines.size()) - 1;
  decode_result result;
  const std::vector<std::string> lines = parity.Decode(iterations, &result, stop_rule::parity);
  ASSERT_LE(lines.size(), reference_lines.size());
  EXPECT_EQ(lines, std::vector<std::string>(reference_lines.begin(),
                                            reference_lines.begin() + lines.size()));
  if (result.stop == stop_reason::satisfied) {
    EXPECT_EQ(parity.Errors().unsatisfied_checks, 0);
  } else {
    EXPECT_EQ(lines.size(), reference_lines.size());
  }
}

TEST(decode_test, parity_rule_without_iterations_or_edges) {
  struct row {
    bool edges;
    int max_iterations;
    stop_reason stop;
  };
  const row cases[] = {{true, 0, stop_reason::limit},
                       {true, -2, stop_reason::limit},
                       {false, 20, stop_reason::satisfied}};
  for (const row& c : cases) {
    decode_run run =
        c.edges ? SilentChecksRun(60) : decode_run({3}, {1.0}, {}, {}, {0, 1}, 10, 0.1);
    run.Transmit({2});
    decode_result result;
    const std::vector<std::string> lines = run.Decode(c.max_iterations, &result, stop_rule::parity);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(result.rates.empty());
    EXPECT_EQ(result.stop, c.stop) << c.edges << " " << c.max_iterations;
  }
}

// Before any iteration the rightbound messages are the channel messages: the
// final rate of a run without iterations counts the edges of wrong nodes.
TEST(decode_test, final_rate_without_iterations_counts_edges_of_wrong_nodes) {
  decode_run run = SilentChecksRun(60);
  run.Transmit({5});
  decode_result result;
  run.Decode(0, &result);
  const int E = run.Graph().E;
  EXPECT_EQ(result.final_rate, static_cast<double>(run.Graph().VariableDegree(5)) / E);
}

TEST(decode_test, stop_reasons_have_the_names_of_the_last_line) {
  EXPECT_STREQ(StopReasonName(stop_reason::converged), "converged");
  EXPECT_STREQ(StopReasonName(stop_reason::stalled), "stalled");
  EXPECT_STREQ(StopReasonName(stop_reason::limit), "limit");
  EXPECT_STREQ(StopReasonName(stop_reason::satisfied), "satisfied");
}

// One check node of 1200 edges, more than a fixed scratch of 1000 messages.
TEST(decode_test, check_node_of_1200_edges) {
  decode_run run({1}, {1.0}, {1200}, {1.0}, {0, 1, 1, 0}, 1200, 0.1);
  ASSERT_EQ(run.Graph().M, 1);
  ASSERT_EQ(run.Graph().CheckDegree(0), 1200);
  run.Transmit({});
  const std::vector<std::string> lines = run.Decode(2);
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 1; i <= 2; ++i) {
    const double rate = RateOf(lines[i]);
    EXPECT_GE(rate, 0);
    EXPECT_LE(rate, 1);
  }
}

}  // namespace

namespace {

// A thread takes part in the sweeps only with 4096 edges of its own: small
// graphs are swept by one thread however large the pool.
TEST(decode_test, workers_are_capped_at_one_per_4096_edges) {
  struct row {
    int threads;
    long long edges;
    int workers;
  };
  const row rows[] = {
      {1, 0, 1},    {8, 0, 1},     {8, 4095, 1},      {8, 4096, 1},         {8, 8191, 1},
      {8, 8192, 2}, {8, 40960, 8}, {8, 1LL << 40, 8}, {1024, 3000000, 732}, {3, 100000, 3},
  };
  for (const row& r : rows) {
    EXPECT_EQ(WorkerCount(r.threads, r.edges), r.workers) << r.threads << " " << r.edges;
  }
  EXPECT_EQ(WorkerCount(3, 5, 1), 3) << "tests share even tiny graphs";
}

}  // namespace

namespace {

// The estimate counts the channel and both edge-message arrays of q doubles
// each, and grows with the threads' scratch; the arrays dominate at large q.
TEST(decoder_memory_test, the_estimate_counts_the_message_arrays) {
  const graph_sizes sizes{50000, 25000, 150000};
  for (const int q : {64, 256, 4096}) {
    SCOPED_TRACE(q);
    const double messages = (50000.0 + 2 * 150000.0) * q * sizeof(double);
    const double one = DecoderBytes(sizes, q, 1, 6, 3);
    EXPECT_GE(one, messages);
    EXPECT_LE(one, messages * 1.15);
    EXPECT_GT(DecoderBytes(sizes, q, 8, 6, 3), one);
  }
  // Nothing of that size is taken when it cannot fit.
  EXPECT_EXIT(CheckDecoderMemory(graph_sizes{INT_MAX / 4, INT_MAX / 8, INT_MAX / 4}, 4096, 1, 6, 3),
              testing::ExitedWithCode(1), "^Error allocating memory\n$");
}

}  // namespace
