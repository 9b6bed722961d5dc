// The decoding loop: flooding iterations of check-node and variable-node
// sweeps, the symbol error rates and the stopping rules.
#include <cstdio>

#include "code/ldpc_code.h"
#include "common/clock.h"
#include "common/report.h"
#include "decoder/decoder.h"
#include "decoder/workspace.h"

namespace {

// Iterations in a row without a new best rate after which decoding gives up.
constexpr int MAX_STALLED_ITERATIONS = 50;
// A rightbound rate below this counts as converged.
constexpr double CONVERGED_RATE = 1e-7;

// The decoder is limited by memory latency more than by arithmetic: the
// edges of a node lie scattered over the whole graph, and every edge record
// holds two full messages. The sweeps therefore ask for the messages of the
// nodes a little ahead before they are needed. Prefetching changes no value,
// only when cache lines arrive; the distances and the lines asked for were
// chosen by measurement on a (3,6) code of 50000 symbols.
constexpr int PREFETCH_NODES = 2;
constexpr int PREFETCH_EDGES = 4;
constexpr int DOUBLES_PER_LINE = 8;

// Asks for the cache lines holding entries 0, 8, 16, ... below q of m and,
// with `to_the_end`, for the line of its last entry, which the stride misses
// when m does not start on a line boundary.
void Prefetch(const message& m, bool to_the_end) {
  for (int i = 0; i < GFq::q; i += DOUBLES_PER_LINE) {
    __builtin_prefetch(&m.prob[i]);
  }
  if (to_the_end) {
    __builtin_prefetch(&m.prob[GFq::q - 1]);
  }
}

// Asks for the message that a node's update reads and the one it writes on
// each of its edges. Asking for the last lines as well made the sweeps slower.
void PrefetchEdgeMessages(const node& n, message edge::*read, message edge::*written) {
  for (int k = 0; k < n.degree; ++k) {
    Prefetch(n.edges[k]->*read, false);
    Prefetch(n.edges[k]->*written, false);
  }
}

// The largest degree among the listed check nodes, at least 1.
int LargestCheckDegree(const node_list<check_node>& checks) {
  int largest = 1;
  for (int i = 0; i < checks.count; ++i) {
    if (checks[i].degree > largest) {
      largest = checks[i].degree;
    }
  }
  return largest;
}

// Writes "<iteration>: Rightbound SER = <rate>, <local time text>" to report;
// the time text brings the line end.
void PrintProgressLine(int iteration, double rate) {
  // Room for any int, any rate between 0 and 1 and any ctime text; snprintf
  // would cut a longer line rather than overrun.
  char line[256];
  std::snprintf(line, sizeof line, "%d: Rightbound SER = %1.10f, %s", iteration, rate,
                CalendarTimeText(CalendarTime()));
  report << line;
}

}  // namespace

void LDPC_Code::CheckNodeSweep(decoder_workspace& workspace) {
  for (int i = 0; i < check_list.count; ++i) {
    if (i + PREFETCH_NODES < check_list.count) {
      PrefetchEdgeMessages(check_list[i + PREFETCH_NODES], &edge::rightbound, &edge::leftbound);
    }
    check_list[i].Update(workspace);
  }
}

void LDPC_Code::VariableNodeSweep(decoder_workspace& workspace) {
  for (int i = 0; i < variable_list.count; ++i) {
    if (i + PREFETCH_NODES < variable_list.count) {
      PrefetchEdgeMessages(variable_list[i + PREFETCH_NODES], &edge::leftbound, &edge::rightbound);
    }
    variable_list[i].Update(workspace);
  }
}

double LDPC_Code::InitialSER() {
  double correct = 0;
  for (int i = 0; i < variable_list.count; ++i) {
    if (HardDecision(variable_list[i].app_message) == 0) {
      correct += 1;
    }
  }
  return 1 - correct / variable_list.count;
}

double LDPC_Code::RightboundSER() {
  double correct = 0;
  for (int j = 0; j < graph.E; ++j) {
    if (j + PREFETCH_EDGES < graph.E) {
      Prefetch(graph.edges[j + PREFETCH_EDGES].rightbound, true);
    }
    if (HardDecision(graph.edges[j].rightbound) == 0) {
      correct += 1;
    }
  }
  return 1 - correct / graph.E;
}

double LDPC_Code::Decode(int max_iterations) {
  double best = 1e10;
  int stalled = 0;
  double rate = InitialSER();
  report << "Initial symbol error rate = " << rate << "\n";
  // Without an edge there is no rightbound rate to measure.
  if (max_iterations <= 0 || graph.E <= 0) {
    return rate;
  }
  // Sized once per call, so the iterations below allocate nothing.
  decoder_workspace workspace(LargestCheckDegree(check_list));
  for (int iteration = 1;; ++iteration) {
    CheckNodeSweep(workspace);
    VariableNodeSweep(workspace);
    rate = RightboundSER();
    PrintProgressLine(iteration, rate);
    if (rate < best) {
      best = rate;
      stalled = 0;
    } else if (++stalled > MAX_STALLED_ITERATIONS) {
      break;
    }
    if (rate < CONVERGED_RATE || iteration >= max_iterations) {
      break;
    }
  }
  return rate;
}
