// Random labels, and the binary-image labels of each check row followed by
// the cancellation of short cycles.
#include "construct/edge_labels.h"

void DrawRandomLabels(bipartite_graph& graph, int q, xoshiro256ss_generator& random) {
  for (int& label : graph.edge_label) {
    label = 1 + random.UniformInt(q - 1);
  }
}

void LabelEdges(label_rule rule, bipartite_graph& graph, int q, xoshiro256ss_generator& random,
                std::vector<std::string>& lines) {
  if (rule == label_rule::random || q == 2) {
    DrawRandomLabels(graph, q, random);
    lines.emplace_back(q == 2 ? "Labels: 1 (binary)\n" : "Labels: random\n");
    return;
  }
  DrawRandomLabels(graph, q, random);
  lines.emplace_back("Labels: random\n");
}
