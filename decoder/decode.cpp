// The belief-propagation decoder: message storage, the sweeps on the thread
// pool, the error rates with their tie draws in the plain program's order, and
// the decoding loop with its stopping rules.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "channel/channel.h"
#include "channel/real_vector.h"
#include "common/available_memory.h"
#include "common/fatal.h"
#include "common/random.h"
#include "common/thread_pool.h"
#include "decoder/decoder.h"
#include "decoder/iteration_loop.h"
#include "decoder/node_updates.h"
#include "gf/galois_field.h"
#include "gf/gfq.h"
#include "message/message.h"
#include "message/transform_kernel.h"

namespace {

// Large message arrays start on a huge-page boundary and ask for huge pages,
// which spares most of the page faults of their first touch.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t SMALL_ALIGNMENT = 64;

bool Avx2Available() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The AVX-512 kernels use the foundation, doubleword/quadword, byte/word and
// vector-length instructions.
bool Avx512Available() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

// The last-level cache; when the two edge-message arrays exceed it, the sweeps
// write past the cache instead of reading every written line first (below
// that size the written lines are better kept, and asked for ahead).
// Linux describes the caches under sysfs (in KiB); sysconf can report a
// virtual machine's host value instead, so it is only the second choice.
// Read once per process (CachedLastLevelCacheBytes), not once per graph.
long long LastLevelCacheBytes() {
  std::FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r");
  if (f != nullptr) {
    long long kib = 0;
    const bool read = std::fscanf(f, "%lld", &kib) == 1;
    std::fclose(f);
    if (read && kib > 0) {
      return kib << 10;
    }
  }
  const long long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
  return reported > 0 ? reported : 32LL << 20;
}

long long CachedLastLevelCacheBytes() {
  static const long long bytes = LastLevelCacheBytes();
  return bytes;
}

// Message arrays up to this size stay in a core's own caches from one sweep
// to the next, so the sweeps ask for nothing ahead: for a short code the
// prefetch instructions cost more than they save.
constexpr long long PREFETCH_ABOVE_BYTES = 512LL << 10;

// The first index in [0, count] whose cumulative weight reaches `share`.
int SplitPoint(const std::vector<int>& start, int count, long long share, bool count_nodes) {
  int low = 0;
  int high = count;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    const long long weight = start[middle] + (count_nodes ? middle : 0);
    if (weight < share) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

bool Avx2KernelsAvailable() {
  return Avx2Available();
}

bool Avx512KernelsAvailable() {
  return Avx512Available();
}

sweep_kernels SweepKernelsOf(kernel_set kernels) {
  if (kernels == kernel_set::fastest && Avx512Available()) {
    return {CheckSweepAvx512, VariableSweepAvx512};
  }
  if (kernels != kernel_set::portable && Avx2Available()) {
    return {CheckSweepAvx2, VariableSweepAvx2};
  }
  return {CheckSweepPortable, VariableSweepPortable};
}

double DecoderBytes(const graph_sizes& sizes, int q, int threads, int largest_check_degree,
                    int largest_variable_degree) {
  const double N = sizes.N;
  const double M = sizes.M;
  const double E = sizes.E;
  const double messages = (N + 2 * E) * q * static_cast<double>(sizeof(double));
  // Per edge: five graph arrays and four position arrays of ints, the label
  // and two decision records; per node: ranges, degrees and decisions.
  const double per_edge = 9 * sizeof(int) + 3 * sizeof(symbol_value);
  const double per_node = 4 * sizeof(int) + 5 * sizeof(symbol_value);
  const double scratch = static_cast<double>(CheckScratchDoubles(q, largest_check_degree) +
                                             VariableScratchDoubles(q, largest_variable_degree)) *
                         static_cast<double>(sizeof(double));
  return messages + E * per_edge + (N + M) * per_node + threads * scratch;
}

void CheckDecoderMemory(const graph_sizes& sizes, int q, int threads, int largest_check_degree,
                        int largest_variable_degree) {
  const double needed =
      DecoderBytes(sizes, q, threads, largest_check_degree, largest_variable_degree);
  if (needed > AvailableMemoryBytes()) {
    FailAllocation();
  }
}

int WorkerCount(int threads, long long edges, int edges_per_worker) {
  const long long most = edges / std::max(1, edges_per_worker);
  return static_cast<int>(std::max(1LL, std::min<long long>(threads, most)));
}

// Uninitialised doubles: nothing is written until the decoder writes it, so
// the pages are first touched by the thread that uses them.
struct bp_decoder::buffer {
  double* data = nullptr;
  std::size_t capacity = 0;  // doubles
  std::size_t alignment = SMALL_ALIGNMENT;

  buffer() = default;
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  ~buffer() { Free(); }

  void Free() {
    if (data != nullptr) {
      ::operator delete[](data, std::align_val_t(alignment));
    }
    data = nullptr;
    capacity = 0;
  }

  // Keeps the array when it is large enough.
  void Reserve(std::size_t doubles) {
    if (doubles <= capacity) {
      return;
    }
    Free();
    const std::size_t bytes = doubles * sizeof(double);
    alignment = bytes >= HUGE_PAGE ? HUGE_PAGE : SMALL_ALIGNMENT;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    data =
        static_cast<double*>(::operator new[](rounded, std::align_val_t(alignment), std::nothrow));
    if (data == nullptr) {
      FailAllocation();
    }
    if (alignment == HUGE_PAGE) {
      madvise(data, rounded, MADV_HUGEPAGE);  // a hint; refusal changes nothing
    }
    capacity = rounded / sizeof(double);
  }
};

// One thread's share of the sweeps and its scratch storage.
struct bp_decoder::worker {
  check_sweep_task check;
  variable_sweep_task variable;
  buffer check_scratch;
  buffer variable_scratch;
};

bp_decoder::bp_decoder(thread_pool* pool, kernel_set kernels, int edges_per_worker)
    : ties_(&ProcessRandomSource()),
      pool_(pool),
      threads_(pool != nullptr ? pool->size() : 1),
      edges_per_worker_(edges_per_worker),
      kernels_(SweepKernelsOf(kernels)),
      channel_(std::make_unique<buffer>()),
      rightbound_(std::make_unique<buffer>()),
      leftbound_(std::make_unique<buffer>()) {}

bp_decoder::bp_decoder(const galois_field& field, random_source& ties, thread_pool* pool,
                       kernel_set kernels, int edges_per_worker)
    : bp_decoder(pool, kernels, edges_per_worker) {
  given_field_ = &field;
  ties_ = &ties;
}

bp_decoder::~bp_decoder() = default;

void bp_decoder::Reserve(const graph_sizes& sizes) {
  field_ = given_field_ != nullptr ? given_field_ : &galois_field::Current(GFq::q);
  q_ = field_->q();
  has_transform_ = HasCheckTransform(q_);
  const std::size_t q = static_cast<std::size_t>(q_);
  channel_->Reserve(static_cast<std::size_t>(sizes.N) * q);
  rightbound_->Reserve(static_cast<std::size_t>(sizes.E) * q);
  leftbound_->Reserve(static_cast<std::size_t>(sizes.E) * q);
}

void bp_decoder::Attach(const bipartite_graph& graph) {
  graph_ = &graph;
  N_ = graph.N;
  E_ = graph.E;
  Reserve(graph_sizes{graph.N, graph.M, graph.E});
  AllocateOrFail(check_position_, E_);
  AllocateOrFail(variable_position_, E_);
  for (int p = 0; p < E_; ++p) {
    check_position_[graph.check_edges[p]] = p;
    variable_position_[graph.variable_edges[p]] = p;
  }
  AllocateOrFail(leftbound_position_, E_);
  AllocateOrFail(rightbound_position_, E_);
  AllocateOrFail(label_, E_);
  for (int p = 0; p < E_; ++p) {
    const int j = graph.check_edges[p];
    leftbound_position_[p] = variable_position_[j];
    label_[p] = static_cast<symbol_value>(graph.edge_label[j]);
    rightbound_position_[p] = check_position_[graph.variable_edges[p]];
  }
  // Without the transform no check-node update runs and reads no table.
  tables_ = update_tables();
  if (has_transform_) {
    BuildUpdateTables(*field_, tables_);
  }
  AllocateOrFail(edge_ties_, E_);
  AllocateOrFail(edge_first_, E_);
  AllocateOrFail(app_ties_, N_);
  AllocateOrFail(app_first_, N_);
  AllocateOrFail(decision_, N_);
  AllocateOrFail(tie_choice_, N_);
  AllocateOrFail(checked_decisions_, N_);
  decisions_from_sweep_ = false;
  LayOutWorkers();
}

// Contiguous node ranges of about equal work per thread.
void bp_decoder::LayOutWorkers() {
  const bipartite_graph& g = *graph_;
  int largest_check = 1;
  for (int c = 0; c < g.M; ++c) {
    largest_check = std::max(largest_check, g.CheckDegree(c));
  }
  int largest_variable = 1;
  for (int v = 0; v < g.N; ++v) {
    largest_variable = std::max(largest_variable, g.VariableDegree(v));
  }
  // An edge of a larger field is that much more work: fewer edges fill a thread.
  const int edges_per_worker = q_ > LARGEST_REGISTER_Q
                                   ? std::max(1, edges_per_worker_ / (q_ / LARGEST_REGISTER_Q))
                                   : edges_per_worker_;
  active_workers_ = WorkerCount(threads_, E_, edges_per_worker);
  if (workers_.size() != static_cast<std::size_t>(active_workers_)) {
    std::vector<worker> fresh;
    try {
      fresh = std::vector<worker>(static_cast<std::size_t>(active_workers_));
    } catch (const std::bad_alloc&) {
      FailAllocation();
    }
    workers_.swap(fresh);
  }
  const long long edge_array_bytes = 2LL * E_ * q_ * static_cast<long long>(sizeof(double));
  const bool stream = edge_array_bytes > CachedLastLevelCacheBytes();
  const bool prefetch =
      edge_array_bytes + static_cast<long long>(N_) * q_ * static_cast<long long>(sizeof(double)) >
      PREFETCH_ABOVE_BYTES;
  const long long check_work = E_;
  const long long variable_work = static_cast<long long>(E_) + N_;
  const int workers = active_workers_;
  for (int w = 0; w < workers; ++w) {
    worker& k = workers_[w];
    k.check_scratch.Reserve(CheckScratchDoubles(q_, largest_check));
    k.variable_scratch.Reserve(VariableScratchDoubles(q_, largest_variable));
    check_sweep_task& c = k.check;
    c.q = has_transform_ ? q_ : 0;
    c.check_start = g.check_start.data();
    c.first = SplitPoint(g.check_start, g.M, check_work * w / workers, false);
    c.end = SplitPoint(g.check_start, g.M, check_work * (w + 1) / workers, false);
    if (w == workers - 1) {
      c.end = g.M;
    }
    c.rightbound = rightbound_->data;
    c.leftbound = leftbound_->data;
    c.leftbound_position = leftbound_position_.data();
    c.label = label_.data();
    tables_.Lend(c);
    c.scratch = k.check_scratch.data;
    c.stream = stream;
    c.prefetch = prefetch;
    variable_sweep_task& v = k.variable;
    v.q = q_;
    v.variable_start = g.variable_start.data();
    v.first = SplitPoint(g.variable_start, g.N, variable_work * w / workers, true);
    v.end = SplitPoint(g.variable_start, g.N, variable_work * (w + 1) / workers, true);
    if (w == workers - 1) {
      v.end = g.N;
    }
    v.channel = channel_->data;
    v.leftbound = leftbound_->data;
    v.rightbound = rightbound_->data;
    v.rightbound_position = rightbound_position_.data();
    v.leftbound_neutral = !has_transform_;
    v.edge_ties = edge_ties_.data();
    v.edge_first = edge_first_.data();
    v.app_ties = app_ties_.data();
    v.app_first = app_first_.data();
    v.scratch = k.variable_scratch.data;
    v.stream = stream;
    v.prefetch = prefetch;
  }
}

std::span<double> bp_decoder::ChannelMessage(int v) {
  return {channel_->data + static_cast<std::size_t>(v) * q_, static_cast<std::size_t>(q_)};
}

std::span<double> bp_decoder::Rightbound(int j) {
  return {rightbound_->data + static_cast<std::size_t>(check_position_[j]) * q_,
          static_cast<std::size_t>(q_)};
}

std::span<double> bp_decoder::Leftbound(int j) {
  return {leftbound_->data + static_cast<std::size_t>(variable_position_[j]) * q_,
          static_cast<std::size_t>(q_)};
}

void bp_decoder::Init_Messages(Channel& channel, const mapping& map, const real_vector& outputs) {
  const int per_symbol = channel.OutputsPerSymbol();
  if (outputs.count != static_cast<long long>(N_) * per_symbol) {
    Fail("LDPC_Code::Init_Messages: Incompatible sizes\n");
  }
  const bipartite_graph& g = *graph_;
  for (int v = 0; v < N_; ++v) {
    const std::span<double> initial = ChannelMessage(v);
    const std::span<const double> y(outputs.elements + static_cast<std::size_t>(v) * per_symbol,
                                    static_cast<std::size_t>(per_symbol));
    InitialMessage(*field_, g.coset_symbol[v], channel, map, y, initial);
    for (int p = g.variable_start[v]; p < g.variable_start[v + 1]; ++p) {
      std::memcpy(rightbound_->data + static_cast<std::size_t>(rightbound_position_[p]) * q_,
                  initial.data(), initial.size_bytes());
    }
  }
}

double bp_decoder::InitialSER() {
  double correct = 0;
  for (int v = 0; v < N_; ++v) {
    const int decision = HardDecision(ChannelMessage(v), last_decision_, *ties_);
    decision_[v] = static_cast<symbol_value>(decision);
    if (decision == 0) {
      correct += 1;
    }
  }
  decisions_from_sweep_ = false;
  return 1 - correct / N_;
}

// Runs sweep(w) for every active worker w, on the pool's threads when there
// are several; the pool's other threads have nothing to do.
template <class Sweep>
void bp_decoder::RunOnWorkers(Sweep& sweep) {
  if (pool_ == nullptr || active_workers_ == 1) {
    sweep(0);
    return;
  }
  auto active = [this, &sweep](int w) {
    if (w < active_workers_) {
      sweep(w);
    }
  };
  pool_->Run(active);
}

void bp_decoder::CheckNodeSweep() {
  auto sweep = [this](int w) { kernels_.check(workers_[w].check); };
  RunOnWorkers(sweep);
}

double bp_decoder::VariableNodeSweep() {
  auto sweep = [this](int w) {
    variable_sweep_task& t = workers_[w].variable;
    t.correct = 0;
    t.needs_serial = false;
    kernels_.variable(t);
  };
  RunOnWorkers(sweep);
  long long correct = 0;
  bool needs_serial = false;
  for (const worker& k : workers_) {
    correct += k.variable.correct;
    needs_serial = needs_serial || k.variable.needs_serial;
  }
  decisions_from_sweep_ = true;
  if (needs_serial) {
    ResolveInOrder(correct);
  } else if (E_ > 0) {
    last_decision_ = edge_first_[variable_position_[E_ - 1]];
  } else if (N_ > 0) {
    last_decision_ = app_first_[N_ - 1];
  }
  return 1 - static_cast<double>(correct) / E_;
}

// The a-posteriori message of node v as the sweep formed it.
void bp_decoder::RecomputeApp(int v, std::span<double> app) {
  const std::span<const double> initial = ChannelMessage(v);
  std::copy(initial.begin(), initial.end(), app.begin());
  const bipartite_graph& g = *graph_;
  for (int p = g.variable_start[v]; has_transform_ && p < g.variable_start[v + 1]; ++p) {
    const double* incoming = leftbound_->data + static_cast<std::size_t>(p) * q_;
    for (int k = 0; k < q_; ++k) {
      app[k] = app[k] * incoming[k];
    }
  }
  message::Normalize(app);
}

// Replays the recorded decisions in the plain program's order: the
// a-posteriori messages by node, then the rightbound messages by edge. Each
// tie draws here; a decision recorded as 0 ties is made again in full, with
// the remembered result of the decision before it.
void bp_decoder::ResolveInOrder(long long& correct) {
  double app[MAX_Q];
  int last = last_decision_;
  // A tie whose chosen index is not needed until a later decision asks for it.
  int pending_node = -1;
  int pending_edge = -1;
  int pending_choice = 0;
  auto resolve = [&] {
    if (pending_node >= 0) {
      RecomputeApp(pending_node, {app, static_cast<std::size_t>(q_)});
      last = ChooseTied({app, static_cast<std::size_t>(q_)}, pending_choice);
    } else if (pending_edge >= 0) {
      last = ChooseTied(Rightbound(pending_edge), pending_choice);
    }
    pending_node = -1;
    pending_edge = -1;
  };
  for (int v = 0; v < N_; ++v) {
    const int ties = app_ties_[v];
    if (ties == 1) {
      last = app_first_[v];
      pending_node = pending_edge = -1;
    } else if (ties >= 2) {
      pending_edge = -1;
      pending_node = v;
      pending_choice = 1 + ties_->UniformInt(ties);
      tie_choice_[v] = static_cast<symbol_value>(pending_choice);
    } else {
      resolve();
      RecomputeApp(v, {app, static_cast<std::size_t>(q_)});
      last = HardDecision({app, static_cast<std::size_t>(q_)}, last, *ties_);
      decision_[v] = static_cast<symbol_value>(last);
    }
  }
  for (int j = 0; j < E_; ++j) {
    const int ties = edge_ties_[variable_position_[j]];
    const int first = edge_first_[variable_position_[j]];
    if (ties == 1) {
      last = first;
      pending_node = pending_edge = -1;
    } else if (ties >= 2) {
      pending_node = -1;
      pending_edge = j;
      pending_choice = 1 + ties_->UniformInt(ties);
      if (first == 0 && pending_choice == 1) {
        ++correct;
      }
    } else {
      resolve();
      last = HardDecision(Rightbound(j), last, *ties_);
      if (last == 0) {
        ++correct;
      }
    }
  }
  resolve();
  last_decision_ = last;
}

void bp_decoder::FinalDecisions(std::vector<symbol_value>& decisions) {
  AllocateOrFail(decisions, static_cast<std::size_t>(N_));
  double app[MAX_Q];
  for (int v = 0; v < N_; ++v) {
    const int ties = app_ties_[v];
    if (!decisions_from_sweep_ || ties == 0) {
      decisions[v] = decision_[v];
    } else if (ties == 1) {
      decisions[v] = app_first_[v];
    } else {
      RecomputeApp(v, {app, static_cast<std::size_t>(q_)});
      decisions[v] = static_cast<symbol_value>(
          ChooseTied({app, static_cast<std::size_t>(q_)}, tie_choice_[v]));
    }
  }
}

bool bp_decoder::ParityChecksSatisfied() {
  FinalDecisions(checked_decisions_);
  const bipartite_graph& g = *graph_;
  for (int c = 0; c < g.M; ++c) {
    int parity = 0;
    for (int p = g.check_start[c]; p < g.check_start[c + 1]; ++p) {
      const int j = g.check_edges[p];
      parity = field_->Add(
          parity, field_->Multiply(g.edge_label[j], checked_decisions_[g.edge_variable[j]]));
    }
    if (parity != 0) {
      return false;
    }
  }
  return true;
}

// Before the first iteration every rightbound message is a copy of its
// node's channel message, so it decides as the node's initial decision did.
double bp_decoder::InitialRightboundSER() const {
  if (E_ <= 0) {
    return 0.0;
  }
  long long wrong = 0;
  for (int j = 0; j < E_; ++j) {
    if (decision_[graph_->edge_variable[j]] != 0) {
      ++wrong;
    }
  }
  return static_cast<double>(wrong) / E_;
}

const char* StopReasonName(stop_reason reason) {
  switch (reason) {
    case stop_reason::converged:
      return "converged";
    case stop_reason::stalled:
      return "stalled";
    case stop_reason::satisfied:
      return "satisfied";
    case stop_reason::limit:
      break;
  }
  return "limit";
}

decode_result bp_decoder::Decode(int max_iterations, decode_observer& observer, stop_rule rule) {
  decode_result result;
  result.initial_rate = InitialSER();
  observer.InitialRate(result.initial_rate);
  result.final_rate = InitialRightboundSER();
  if (rule == stop_rule::parity && ParityChecksSatisfied()) {
    result.stop = stop_reason::satisfied;
    return result;
  }
  // Without an edge there is no rightbound rate to measure.
  if (max_iterations <= 0 || E_ <= 0) {
    return result;
  }
  IterateUntilStopped(
      rule, max_iterations, E_, observer, result,
      [this] {
        CheckNodeSweep();
        return VariableNodeSweep();
      },
      [this] { return ParityChecksSatisfied(); });
  result.final_rate = result.rates.back();
  return result;
}
