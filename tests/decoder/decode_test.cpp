// Tests of the decoding loop: the report lines, the three stopping rules,
// the two error rates and degenerate graphs, on small codes from code text.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel/bsc_channel.h"
#include "channel/real_vector.h"
#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/random.h"

namespace {

constexpr std::time_t kFixedTime = 1000000000;

// One code over the binary symmetric channel with a fixed clock and seed, so
// its graph, its outputs and its tie draws repeat in every run.
class DecodeRun {
 public:
  DecodeRun(const char* code_text, int block_length, double channel_p) : in_(code_text) {
    FixCalendarTime(kFixedTime);
    SeedGenerator(1);
    channel_.channel_p = channel_p;
    code_ = std::make_unique<LDPC_Code>(in_, block_length, &channel_);
    code_->GenerateGraph();
  }

  LDPC_Code& code() { return *code_; }

  // Sends the coset levels; the listed nodes' bits arrive inverted.
  void Transmit(const std::vector<int>& flipped) {
    code_->GetChannelInputs(inputs_);
    outputs_.Resize(inputs_.count);
    for (int i = 0; i < inputs_.count; ++i) {
      outputs_[i] = inputs_[i];
    }
    for (int i : flipped) {
      outputs_[i] = 1.0 - outputs_[i];
    }
    code_->Init_Messages(outputs_);
  }

  // Decodes and returns the report lines, each without its line end.
  std::vector<std::string> Decode(int max_iterations, double* result = nullptr) {
    testing::internal::CaptureStderr();
    const double rate = code_->Decode(max_iterations);
    if (result != nullptr) {
      *result = rate;
    }
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // Index of the first listed variable node with the given degree, or -1.
  int NodeOfDegree(int degree) const {
    for (int i = 0; i < code_->variable_list.count; ++i) {
      if (code_->variable_list[i].degree == degree) {
        return i;
      }
    }
    return -1;
  }

 private:
  BSC_Channel channel_;
  std::istringstream in_;
  std::unique_ptr<LDPC_Code> code_;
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

// A variable node of degree 1 sends its channel message on its only edge,
// whatever the check nodes say, so every iteration sees the same rightbound
// messages: the rate is constant from iteration 1 on.
const char* const kBinaryCode = "l 1 1.0\nr 2 1.0\nm 2 0 1\n";
// A rate-1/4 code over GF(4) that sends each symbol as one bit.
const char* const kBitCode = "l 3 1.0\nr 4 1.0\nm 4 0 1 1 0\n";

TEST(decode_test, constant_rate_stops_after_52_lines_or_at_the_limit) {
  struct Case {
    int max_iterations;
    int progress_lines;
  };
  const Case cases[] = {{1000, 52}, {52, 52}, {10, 10}, {1, 1}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    DecodeRun run(kBinaryCode, 60, 0.1);
    run.Transmit({5});
    const int N = run.code().variable_list.count;
    const int E = run.code().graph.E;
    const int d = run.code().variable_list[5].degree;
    const double initial = 1 - static_cast<double>(N - 1) / N;
    const double rate = 1 - static_cast<double>(E - d) / E;
    double returned = -1;
    const std::vector<std::string> lines = run.Decode(c.max_iterations, &returned);
    ASSERT_EQ(lines.size(), 1u + c.progress_lines) << "limit " << c.max_iterations;
    EXPECT_EQ(lines[0], InitialLine(initial));
    for (int i = 1; i <= c.progress_lines; ++i) {
      EXPECT_EQ(lines[i], ProgressLine(i, rate));
    }
    EXPECT_EQ(returned, c.progress_lines > 0 ? rate : initial);
  }
}

// Uniform channel messages stay uniform, so every decision is a random tie
// and the rate wanders: replay the stopping rule on the printed rates.
TEST(decode_test, every_new_best_rate_resets_the_stall_count) {
  DecodeRun run(kBitCode, 24, 0.5);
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
  DecodeRun run(kBitCode, 48, 0.05);
  run.Transmit({0, 17});
  double returned = -1;
  const std::vector<std::string> lines = run.Decode(1000, &returned);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0], InitialLine(0));
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_GT(RateOf(lines[i]), 0) << lines[i];
  }
  EXPECT_EQ(lines.back(), ProgressLine(static_cast<int>(lines.size()) - 1, 0));
  EXPECT_EQ(returned, 0);
}

// The initial rate counts nodes, the rightbound rate counts edges; a node
// without edges counts only in the first.
TEST(decode_test, rates_count_nodes_and_edges) {
  DecodeRun run("l 2 0.4\nl 3 0.6\nr 6 0.8\nm 2 0 1\n", 40, 0.1);
  const std::vector<int> flipped = {run.NodeOfDegree(2), run.NodeOfDegree(3), run.NodeOfDegree(0)};
  for (int node : flipped) {
    ASSERT_GE(node, 0);
  }
  run.Transmit(flipped);
  const int N = run.code().variable_list.count;
  const int E = run.code().graph.E;
  const std::vector<std::string> lines = run.Decode(1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], InitialLine(1 - static_cast<double>(N - 3) / N));
  EXPECT_EQ(lines[1], ProgressLine(1, 1 - static_cast<double>(E - 5) / E));
}

TEST(decode_test, graph_without_edges_reports_only_the_initial_rate) {
  DecodeRun run("l 3 1.0\nm 2 0 1\n", 10, 0.1);
  ASSERT_EQ(run.code().graph.E, 0);
  run.Transmit({2, 3});
  double returned = -1;
  const std::vector<std::string> lines = run.Decode(20, &returned);
  const double initial =
      1 - static_cast<double>(run.code().variable_list.count - 2) / run.code().variable_list.count;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], InitialLine(initial));
  EXPECT_EQ(returned, initial);
}

// One check node of 1200 edges, more than a fixed scratch of 1000 messages.
TEST(decode_test, check_node_of_1200_edges) {
  DecodeRun run("l 1 1.0\nr 1200 1.0\nm 4 0 1 1 0\n", 1200, 0.1);
  ASSERT_EQ(run.code().check_list.count, 1);
  ASSERT_EQ(run.code().check_list[0].degree, 1200);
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
