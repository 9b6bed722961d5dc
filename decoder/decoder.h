// The belief-propagation decoder: it owns the messages of a run as contiguous
// arrays of q doubles, sweeps them on a pool of threads, and reports the
// symbol error rates. Its free operations have headers of their own: the hard
// decision (decoder/hard_decision.h), the initial message of a symbol and the
// channel inputs (decoder/initial_messages.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "code/graph.h"
#include "code/mapping.h"
#include "decoder/hard_decision.h"
#include "decoder/initial_messages.h"
#include "decoder/node_updates.h"
#include "decoder/sweep_kernels.h"
#include "gf/gfq.h"

class Channel;
class galois_field;
class random_source;
class thread_pool;
struct real_vector;

// True when the processor has the AVX2 kernels' instructions.
bool Avx2KernelsAvailable();
// True when the processor has the AVX-512 kernels' instructions.
bool Avx512KernelsAvailable();

// Below this many edges per thread, handing a sweep to another thread costs
// more than it saves.
inline constexpr int EDGES_PER_WORKER = 4096;

// Threads that share the sweeps of a graph with `edges` edges on a pool of
// `threads`: at most one per `edges_per_worker` edges, at least one.
int WorkerCount(int threads, long long edges, int edges_per_worker = EDGES_PER_WORKER);

// The bytes a decoding of a graph of these sizes over GF(q) takes on
// `threads` threads, its graph included: the channel and the two edge-message
// arrays of q doubles each, the index and decision arrays, and every
// thread's scratch for nodes up to the given degrees.
double DecoderBytes(const graph_sizes& sizes, int q, int threads, int largest_check_degree,
                    int largest_variable_degree);

// Ends the process with "Error allocating memory\n" when those bytes exceed
// the memory available (common/available_memory.h), before any of it is
// taken.
void CheckDecoderMemory(const graph_sizes& sizes, int q, int threads, int largest_check_degree,
                        int largest_variable_degree);

// When decoding stops. `rightbound`: when the rightbound rate, measured
// against the word sent, falls below 1e-7 or stops improving. `parity`: as a
// real decoder, when the a-posteriori decisions satisfy every parity check.
// Both end at the iteration limit.
enum class stop_rule { rightbound, parity };

enum class stop_reason { converged, stalled, limit, satisfied };

// The word that names a stop reason in a run's last line: "converged",
// "stalled", "limit" or "satisfied".
const char* StopReasonName(stop_reason reason);

struct decode_result {
  double initial_rate = 0.0;
  std::vector<double> rates;  // rightbound rate of iteration 1, 2, ...
  stop_reason stop = stop_reason::limit;
  // The rightbound rate the run ended on: that of the last iteration, or,
  // when none ran, the share of edges whose node's initial decision is wrong
  // (the rightbound messages are then copies of the channel messages).
  double final_rate = 0.0;
};

// Receives the rates as they are measured, on the thread that decodes.
class decode_observer {
 public:
  virtual ~decode_observer() = default;
  virtual void InitialRate(double rate) = 0;
  virtual void Iteration(int iteration, double rate) = 0;
};

class bp_decoder {
 public:
  // Sweeps on `pool` when given, else on the calling thread alone, with the
  // chosen build of the kernels; each thread taking part gets at least
  // `edges_per_worker` edges (tests lower it to share small graphs).
  // It works over the current field of GFq (taken when it reserves) and
  // draws its ties from the process-wide generator.
  explicit bp_decoder(thread_pool* pool = nullptr, kernel_set kernels = kernel_set::fastest,
                      int edges_per_worker = EDGES_PER_WORKER);
  // The same over `field`, drawing its ties from `ties`; both must outlive
  // the decoder. Such a decoder reads no process-wide state.
  bp_decoder(const galois_field& field, random_source& ties, thread_pool* pool = nullptr,
             kernel_set kernels = kernel_set::fastest, int edges_per_worker = EDGES_PER_WORKER);
  ~bp_decoder();
  bp_decoder(const bp_decoder&) = delete;
  bp_decoder& operator=(const bp_decoder&) = delete;

  // Room for the messages of a graph of these sizes over the current field;
  // called before the graph's matching, so that a failure comes where the
  // graph's own arrays would fail. Ends the process with "Error allocating
  // memory\n" when the memory cannot be had.
  void Reserve(const graph_sizes& sizes);
  // Takes the connections of the matched graph (which must outlive the
  // decoding) and lays out the message positions.
  void Attach(const bipartite_graph& graph);

  // Channel message of every variable node from its channel.OutputsPerSymbol()
  // outputs, copied to the rightbound message of each of its edges. Ends the
  // process with "LDPC_Code::Init_Messages: Incompatible sizes\n" when
  // outputs.count != N * OutputsPerSymbol().
  void Init_Messages(Channel& channel, const mapping& map, const real_vector& outputs);

  // Reports the initial rate, then iterates until the rule stops it or
  // max_iterations is reached. The rightbound rule stops when the rightbound
  // rate falls below 1e-7 or after 51 iterations in a row without a new best
  // rate; the parity rule checks the initial decisions and, after every
  // variable-node sweep, the a-posteriori decisions, and stops when they
  // satisfy every parity check. No iteration runs when max_iterations <= 0 or
  // the graph has no edge. The parity rule draws nothing of its own.
  decode_result Decode(int max_iterations, decode_observer& observer,
                       stop_rule rule = stop_rule::rightbound);

  // The steps of Decode. VariableNodeSweep returns the rightbound rate of the
  // messages it writes, drawing tie breaks in the order of the plain program:
  // the a-posteriori decisions in node order, then the rightbound decisions
  // in edge order.
  double InitialSER();
  void CheckNodeSweep();
  double VariableNodeSweep();

  // The result of the last hard decision, which a decision on a message
  // without entries repeats; 0 before the first. Forgetting it makes a run
  // independent of the runs before it.
  int LastDecision() const { return last_decision_; }
  void ForgetLastDecision() { last_decision_ = 0; }
  // Starts from a given remembered decision, as if a decision had made it.
  void RememberDecision(int decision) { last_decision_ = decision; }

  // Threads taking part in the sweeps of the attached graph.
  int ActiveWorkers() const { return active_workers_; }

  // The a-posteriori decision of every variable node: those of the last
  // variable-node sweep, or, before any, those by which the initial rate was
  // measured. A tied decision is the entry that its draw chose; nothing is
  // drawn here.
  void FinalDecisions(std::vector<symbol_value>& decisions);

  // True when the decisions FinalDecisions gives satisfy every parity check
  // of the attached graph. Draws nothing and allocates nothing.
  bool ParityChecksSatisfied();

  // The messages of variable node v and of edge j.
  std::span<double> ChannelMessage(int v);
  std::span<double> Rightbound(int j);
  std::span<double> Leftbound(int j);

 private:
  struct buffer;
  struct worker;
  void LayOutWorkers();
  template <class Sweep>
  void RunOnWorkers(Sweep& sweep);
  void ResolveInOrder(long long& correct);
  void RecomputeApp(int v, std::span<double> app);
  double InitialRightboundSER() const;

  const galois_field* given_field_ = nullptr;
  const galois_field* field_ = nullptr;  // the field of the reserved arrays
  random_source* ties_ = nullptr;
  thread_pool* pool_ = nullptr;
  int threads_ = 1;
  int edges_per_worker_ = EDGES_PER_WORKER;
  int active_workers_ = 1;
  sweep_kernels kernels_;  // the build of the sweep kernels
  int last_decision_ = 0;
  int q_ = 0;
  bool has_transform_ = false;
  const bipartite_graph* graph_ = nullptr;
  int N_ = 0;
  int E_ = 0;
  std::unique_ptr<buffer> channel_;       // N * q, variable order
  std::unique_ptr<buffer> rightbound_;    // E * q, check order
  std::unique_ptr<buffer> leftbound_;     // E * q, variable order
  std::vector<int> check_position_;       // of each edge
  std::vector<int> variable_position_;    // of each edge
  std::vector<int> leftbound_position_;   // variable position of each check position
  std::vector<int> rightbound_position_;  // check position of each variable position
  std::vector<symbol_value> label_;       // of each check position
  update_tables tables_;
  std::vector<symbol_value> edge_ties_, edge_first_, app_ties_, app_first_;
  // Decisions the serial pass or the initial rate made in full, and the tie
  // draws of the serial pass, per variable node.
  std::vector<symbol_value> decision_, tie_choice_;
  bool decisions_from_sweep_ = false;
  std::vector<symbol_value> checked_decisions_;  // per variable node, for the parity rule
  std::vector<worker> workers_;
};
