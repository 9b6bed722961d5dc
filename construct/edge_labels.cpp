// Random labels, and the binary-image labels of each check row followed by
// the cancellation of short cycles.
#include "construct/edge_labels.h"

#include <map>
#include <utility>

#include "common/fatal.h"
#include "construct/cycle_cancellation.h"
#include "construct/row_labels.h"
#include "gf/gfq.h"

namespace {

// Cycles of up to this many edges are cancelled.
constexpr int LONGEST_CANCELLED_CYCLE = 8;

std::string ChoiceLine(int degree, const row_choice& choice) {
  std::string line =
      FaultText("Row labels of degree ", degree, ": distance ", choice.quality.distance, ", ",
                choice.quality.words, " words of that weight, ",
                choice.exhaustive ? "exhaustive" : "searched", ":");
  for (const int label : choice.labels) {
    line += FaultText(" ", label);
  }
  return line + "\n";
}

// The best labels of every row degree of the graph, in increasing degree.
std::map<int, row_choice> ChoicesByDegree(const bipartite_graph& graph,
                                          xoshiro256ss_generator& random,
                                          std::vector<std::string>& lines) {
  std::map<int, row_choice> choices;
  for (int c = 0; c < graph.M; ++c) {
    choices.emplace(graph.CheckDegree(c), row_choice{});
  }
  for (auto& [degree, choice] : choices) {
    choice = BestRowLabels(degree, random);
    lines.push_back(ChoiceLine(degree, choice));
  }
  return choices;
}

// Each row takes its degree's labels in a drawn order, times a drawn
// nonzero factor: the same binary image up to a permutation of its bits.
void PlaceRowLabels(bipartite_graph& graph, const std::map<int, row_choice>& choices,
                    xoshiro256ss_generator& random) {
  for (int c = 0; c < graph.M; ++c) {
    std::vector<int> labels = choices.at(graph.CheckDegree(c)).labels;
    for (std::size_t i = labels.size(); i > 1; --i) {
      std::swap(labels[i - 1],
                labels[static_cast<std::size_t>(random.UniformInt(static_cast<int>(i)))]);
    }
    const GFq factor(1 + random.UniformInt(GFq::q - 1));
    for (int i = graph.check_start[c]; i < graph.check_start[c + 1]; ++i) {
      graph.edge_label[graph.check_edges[i]] =
          (factor * GFq(labels[static_cast<std::size_t>(i - graph.check_start[c])])).val;
    }
  }
}

std::string CancellationLine(const cancellation& c) {
  return FaultText("Cycles of length up to ", LONGEST_CANCELLED_CYCLE, ": ", c.cycles,
                   c.complete ? "" : " (the first ones only)", ", ", c.before,
                   " with a label product of 1, ", c.before - c.after, " of them cancelled\n");
}

}  // namespace

void DrawRandomLabels(bipartite_graph& graph, int q, xoshiro256ss_generator& random) {
  for (int& label : graph.edge_label) {
    label = 1 + random.UniformInt(q - 1);
  }
}

void LabelEdges(label_rule rule, bipartite_graph& graph, int q, xoshiro256ss_generator& random,
                std::vector<std::string>& lines) {
  if (q == 2) {
    DrawRandomLabels(graph, q, random);
    lines.emplace_back("Labels: 1 (binary)\n");
    return;
  }
  if (rule == label_rule::random) {
    DrawRandomLabels(graph, q, random);
    lines.emplace_back("Labels: random\n");
    return;
  }
  lines.emplace_back("Labels: binary image\n");
  PlaceRowLabels(graph, ChoicesByDegree(graph, random, lines), random);
  lines.push_back(CancellationLine(CancelCycles(graph, LONGEST_CANCELLED_CYCLE)));
}
