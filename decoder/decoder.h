// The belief-propagation decoder: it owns the messages of a run as contiguous
// arrays of q doubles, sweeps them on a pool of threads, and reports the
// symbol error rates. Also the decoder's free operations: the hard decision,
// the initial message of a symbol and the channel inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "code/graph.h"
#include "code/mapping.h"
#include "decoder/sweep_kernels.h"
#include "gf/gfq.h"

class Channel;
class thread_pool;
struct real_vector;

// The arg-max of m; among t >= 2 tied entries one is chosen by
// 1 + uniform_int(t), the only draw. The result is remembered; an empty
// message returns the remembered result (0 at first).
int HardDecision(std::span<const double> m);
// Resets the remembered result of HardDecision to 0.
void ForgetLastDecision();

// Initial message of a symbol with coset symbol c and its channel outputs y
// (channel.OutputsPerSymbol() of them) into `result` (map.q entries): the
// channel's likelihoods of the q code symbols, normalised. With one output
// per symbol, entry a is the channel likelihood of level levels[a + c].
void InitialMessage(GFq c, Channel& channel, const mapping& map, std::span<const double> y,
                    std::span<double> result);
// The same for a channel with one output per symbol.
void InitialMessage(GFq c, Channel& channel, const mapping& map, double y,
                    std::span<double> result);

// Resizes `inputs` to the graph's N and sets input v to the level of variable
// node v's coset symbol.
void GetChannelInputs(const bipartite_graph& graph, const mapping& map, real_vector& inputs);
// Resizes `inputs` to N * channel.OutputsPerSymbol() and sets the inputs of
// variable node v, from position v * OutputsPerSymbol() on, to the channel's
// inputs for its coset symbol. Ends the process with "Error allocating
// memory\n" when that many inputs exceed an int.
void GetChannelInputs(const bipartite_graph& graph, const mapping& map, const Channel& channel,
                      real_vector& inputs);

// Makes every later decoder use the portable kernels (true) or the fastest
// ones the processor has (false, the default). For tests.
void ForcePortableKernels(bool portable);
// True when decoders made now would use the AVX2 kernels.
bool UsingAvx2Kernels();

enum class stop_reason { converged, stalled, limit };

struct decode_result {
  double initial_rate = 0.0;
  std::vector<double> rates;  // rightbound rate of iteration 1, 2, ...
  stop_reason stop = stop_reason::limit;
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
  // Sweeps on `pool` when given, else on the calling thread alone.
  explicit bp_decoder(thread_pool* pool = nullptr);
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

  // Reports the initial rate, then iterates until the rightbound rate falls
  // below 1e-7, after 51 iterations in a row without a new best rate, or at
  // max_iterations. No iteration runs when max_iterations <= 0 or the graph
  // has no edge.
  decode_result Decode(int max_iterations, decode_observer& observer);

  // The steps of Decode. VariableNodeSweep returns the rightbound rate of the
  // messages it writes, drawing tie breaks in the order of the plain program:
  // the a-posteriori decisions in node order, then the rightbound decisions
  // in edge order.
  double InitialSER();
  void CheckNodeSweep();
  double VariableNodeSweep();

  // The messages of variable node v and of edge j.
  std::span<double> ChannelMessage(int v);
  std::span<double> Rightbound(int j);
  std::span<double> Leftbound(int j);

 private:
  struct buffer;
  struct worker;
  void LayOutWorkers();
  void ResolveInOrder(long long& correct);
  void RecomputeApp(int v, std::span<double> app);

  thread_pool* pool_ = nullptr;
  int threads_ = 1;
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
  std::vector<unsigned char> label_;      // of each check position
  std::vector<unsigned char> gather_rows_;
  std::vector<unsigned char> scatter_rows_;
  std::vector<unsigned char> edge_ties_, edge_first_, app_ties_, app_first_;
  std::vector<worker> workers_;
  void (*check_sweep_)(const check_sweep_task&) = nullptr;
  void (*variable_sweep_)(variable_sweep_task&) = nullptr;
};
