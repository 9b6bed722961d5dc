// Population dynamics over the decoder's node updates, in blocks of samples
// that any thread may compute in any order.
#include "de/density_evolution.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "channel/channel.h"
#include "common/fatal.h"
#include "common/thread_pool.h"
#include "de/block_streams.h"
#include "de/initial_samples.h"
#include "decoder/decision_record.h"
#include "decoder/decoder.h"
#include "decoder/sweep_kernels.h"
#include "gf/gfq.h"

namespace {

// Cache lines asked for ahead of the copies: about what a core can have in
// flight.
constexpr int GATHER_LINES_AHEAD = 24;

template <int Q>
void GatherOf(const double* source, const int* from, int count, double* target) {
  constexpr int LINES = Q >= 8 ? Q / 8 : 1;
  constexpr int AHEAD = GATHER_LINES_AHEAD / LINES > 2 ? GATHER_LINES_AHEAD / LINES : 2;
  for (int i = 0; i < count; ++i) {
    if (i + AHEAD < count) {
      const double* next = source + static_cast<std::size_t>(from[i + AHEAD]) * Q;
      for (int k = 0; k < Q; k += 8) {
        __builtin_prefetch(next + k);
      }
    }
    std::memcpy(target + static_cast<std::size_t>(i) * Q,
                source + static_cast<std::size_t>(from[i]) * Q, Q * sizeof(double));
  }
}

// The same for a field above GF(64), whose messages span many cache lines
// each: the next message is asked for while one is copied.
void GatherLarge(const double* source, const int* from, int count, double* target, int q) {
  const std::size_t bytes = static_cast<std::size_t>(q) * sizeof(double);
  for (int i = 0; i < count; ++i) {
    if (i + 1 < count) {
      const double* next = source + static_cast<std::size_t>(from[i + 1]) * q;
      for (int k = 0; k < q; k += 8) {
        __builtin_prefetch(next + k);
      }
    }
    std::memcpy(target + static_cast<std::size_t>(i) * q,
                source + static_cast<std::size_t>(from[i]) * q, bytes);
  }
}

// Positions of input messages per call of an update: a chunk's messages fit
// in the nearest caches at every q.
constexpr int CHUNK_POSITIONS = 128;

// The node after the last of the nodes from `first` on (at least one) whose
// positions fit in one chunk.
int NextChunk(const int* start, int first, int nodes) {
  int next = first + 1;
  while (next < nodes && start[next + 1] - start[first] <= CHUNK_POSITIONS) {
    ++next;
  }
  return next;
}

// A degree by one real draw, or without a draw when there is one degree.
int DrawDegree(const degree_sampler& s, xoshiro256ss_generator& stream) {
  if (s.degrees.size() == 1) {
    return s.degrees[0];
  }
  const double u = stream.UniformReal();
  for (std::size_t i = 0; i + 1 < s.degrees.size(); ++i) {
    if (u < s.cumulative[i]) {
      return s.degrees[i];
    }
  }
  return s.degrees.back();
}

}  // namespace

int degree_sampler::Largest() const {
  return degrees.empty() ? 1 : *std::max_element(degrees.begin(), degrees.end());
}

degree_sampler NodeDegrees(const int* degree, const double* weight, const char* side) {
  degree_sampler s;
  double total = 0.0;
  for (int i = 0; degree[i] != -1; ++i) {
    if (weight[i] > 0.0 && degree[i] >= 1) {
      s.degrees.push_back(degree[i]);
      s.cumulative.push_back(weight[i] / degree[i]);
      total += weight[i] / degree[i];
    }
  }
  if (!(total > 0.0) || !std::isfinite(total)) {
    Fail(std::string("Density evolution: the code has no ") + side + " nodes\n");
  }
  double running = 0.0;
  for (double& share : s.cumulative) {
    running += share;
    share = running / total;
  }
  s.cumulative.back() = 1.0;
  return s;
}

double WrongShare(symbol_value ties, symbol_value first) {
  if (ties == 0 || first != 0) {
    return 1.0;
  }
  return 1.0 - 1.0 / ties;
}

bool RunEnds(const std::vector<double>& rates, double wrong_count, long long population,
             int max_iterations, evolution_end& end) {
  const int k = static_cast<int>(rates.size());
  const double rate = rates.back();
  if (rate < CONVERGED_RATE && (population >= CONVERGED_RATE_POPULATION || wrong_count == 0.0)) {
    end = evolution_end::converged;
    return true;
  }
  if (k >= 2 * FIXED_POINT_WINDOW) {
    double earlier = 0.0;
    double last = 0.0;
    for (int i = k - 2 * FIXED_POINT_WINDOW; i < k - FIXED_POINT_WINDOW; ++i) {
      earlier += rates[i];
    }
    for (int i = k - FIXED_POINT_WINDOW; i < k; ++i) {
      last += rates[i];
    }
    if (!(last / FIXED_POINT_WINDOW < earlier / FIXED_POINT_WINDOW)) {
      end = evolution_end::fixed_point;
      return true;
    }
  }
  if (k >= max_iterations) {
    end = evolution_end::limit;
    return true;
  }
  return false;
}

// The populations, each q doubles per message: the initial messages (also
// the pool of fresh ones), the rightbound and the leftbound messages. The
// last two reach past the population by every worker's slack.
struct density_evolution::arrays {
  std::vector<double> initial;
  std::vector<double> rightbound;
  std::vector<double> leftbound;
};

// One thread's layout of a block: node ranges, gathered input messages and
// their labels, output positions and decisions.
struct density_evolution::worker {
  worker(int q, int largest_check, int largest_variable, int slack)
      : scratch(q, largest_check, largest_variable),
        start(BLOCK_SAMPLES + 1),
        inputs(static_cast<std::size_t>(BLOCK_SAMPLES + slack) * q),
        channel(static_cast<std::size_t>(BLOCK_SAMPLES) * q),
        label(BLOCK_SAMPLES + slack),
        target(BLOCK_SAMPLES + slack),
        from(BLOCK_SAMPLES + slack),
        fresh(BLOCK_SAMPLES),
        ties(BLOCK_SAMPLES + slack),
        first(BLOCK_SAMPLES + slack),
        app_ties(BLOCK_SAMPLES),
        app_first(BLOCK_SAMPLES) {}

  update_scratch scratch;
  log_check_workspace log_work;  // the log-domain decoders' check scratch
  std::vector<const double*> log_incoming;
  std::vector<double*> log_outgoing;
  std::vector<int> log_labels;
  std::vector<double> log_app;
  std::vector<int> start;
  std::vector<double> inputs;
  std::vector<double> channel;
  std::vector<symbol_value> label;
  std::vector<int> target;
  std::vector<int> from;   // the population index of each position's input
  std::vector<int> fresh;  // the initial message of each variable node
  std::vector<symbol_value> ties, first, app_ties, app_first;
};

int EvolutionWorkers(int population, int threads) {
  const int blocks = (population + BLOCK_SAMPLES - 1) / BLOCK_SAMPLES;
  return std::max(1, std::min(threads, blocks));
}

namespace {

// The largest degree with a positive weight, or 1; a side without one is
// refused later, by the evolution itself.
int LargestDegree(const int* degree, const double* weight) {
  int largest = 1;
  for (int i = 0; degree[i] != -1; ++i) {
    if (weight[i] > 0.0 && degree[i] > largest) {
      largest = degree[i];
    }
  }
  return largest;
}

}  // namespace

// As the constructor lays them out: the slack past the population, and per
// worker its scratch, gathered inputs, channel messages and index arrays.
double EvolutionBytes(const code_ensemble& ensemble, int q, int population, int workers) {
  const int largest_check = LargestDegree(ensemble.rho_degree, ensemble.rho_weight);
  const int largest_variable = LargestDegree(ensemble.lambda_degree, ensemble.lambda_weight);
  const double slack = std::max(largest_check, largest_variable);
  const double doubles = static_cast<double>(sizeof(double));
  const double reach = static_cast<double>(population) + workers * slack;
  const double populations = (population + 2 * reach) * q * doubles;
  const double scratch = static_cast<double>(CheckScratchDoubles(q, largest_check)) +
                         static_cast<double>(VariableScratchDoubles(q, largest_variable));
  const double positions = BLOCK_SAMPLES + slack;
  const double per_worker = (scratch + (positions + BLOCK_SAMPLES) * q) * doubles +
                            (positions * 2 + BLOCK_SAMPLES * 2) * sizeof(int) + positions * 4 +
                            BLOCK_SAMPLES * 2;
  return populations + workers * per_worker;
}

density_evolution::density_evolution(const code_ensemble& ensemble, int population,
                                     thread_pool& pool, bool portable_kernels,
                                     const decoder_choice& decoder)
    : q_(GFq::q),
      population_(population),
      blocks_((population + BLOCK_SAMPLES - 1) / BLOCK_SAMPLES),
      pool_(pool),
      decoder_(decoder),
      log_parameters_(decoder.CheckParameters()),
      updates_(GFq::q, portable_kernels),
      check_degrees_(NodeDegrees(ensemble.rho_degree, ensemble.rho_weight, "check")),
      variable_degrees_(NodeDegrees(ensemble.lambda_degree, ensemble.lambda_weight, "variable")),
      slack_(std::max(check_degrees_.Largest(), variable_degrees_.Largest())),
      arrays_(std::make_unique<arrays>()),
      block_wrong_(blocks_) {
  const std::size_t q = static_cast<std::size_t>(q_);
  const std::size_t reach =
      static_cast<std::size_t>(population_) + static_cast<std::size_t>(pool.size()) * slack_;
  arrays_->initial.resize(static_cast<std::size_t>(population_) * q);
  arrays_->rightbound.resize(reach * q);
  arrays_->leftbound.resize(reach * q);
  for (int w = 0; w < pool.size(); ++w) {
    workers_.push_back(std::make_unique<worker>(q_, check_degrees_.Largest(),
                                                variable_degrees_.Largest(), slack_));
    if (LogDomain()) {
      worker& k = *workers_.back();
      k.log_work.Reserve(q_, log_parameters_.nm, slack_);
      k.log_incoming.resize(static_cast<std::size_t>(slack_));
      k.log_outgoing.resize(static_cast<std::size_t>(slack_));
      k.log_labels.resize(static_cast<std::size_t>(slack_));
      k.log_app.resize(q);
    }
  }
}

density_evolution::~density_evolution() = default;

// Copies the messages source[from[i]] for i < count to target, in order, each
// asked for a few copies ahead: they lie at random in a large array.
void density_evolution::GatherMessages(const double* source, const int* from, int count,
                                       double* target) const {
  switch (q_) {
    case 2:
      return GatherOf<2>(source, from, count, target);
    case 4:
      return GatherOf<4>(source, from, count, target);
    case 8:
      return GatherOf<8>(source, from, count, target);
    case 16:
      return GatherOf<16>(source, from, count, target);
    case 32:
      return GatherOf<32>(source, from, count, target);
    case 64:
      return GatherOf<64>(source, from, count, target);
    default:
      return GatherLarge(source, from, count, target, q_);
  }
}

// Asks for message i of `source` as soon as it is drawn, when it is at most
// one cache line (q <= 8) and a whole block of them stays in the nearer
// caches; larger ones are asked for while they are gathered.
void density_evolution::AskEarly(const double* source, int i) const {
  if (q_ <= 8) {
    const double* m = source + static_cast<std::size_t>(i) * q_;
    __builtin_prefetch(m);
    __builtin_prefetch(m + q_ - 1);
  }
}

// Calls work(w, block) once for every block, on the pool's threads in any
// order.
template <class Work>
void density_evolution::ForEachBlock(Work& work) {
  std::atomic<int> next{0};
  auto run = [&](int w) {
    for (int b = next.fetch_add(1); b < blocks_; b = next.fetch_add(1)) {
      work(w, b);
    }
  };
  pool_.Run(run);
}

void density_evolution::MakeInitialMessages(Channel& channel, const mapping& map,
                                            std::uint32_t seed) {
  CheckOutputsPerSymbol(channel);
  auto work = [&](int, int b) {
    double wrong = 0.0;
    auto sample = [&](int i, int c, std::span<const double> y) {
      double* m = arrays_->initial.data() + static_cast<std::size_t>(i) * q_;
      symbol_value ties = 0;
      symbol_value first = 0;
      if (LogDomain()) {
        double log_likelihoods[MAX_Q];
        channel.SymbolLogLikelihoods(GFq(c), map, y,
                                     {log_likelihoods, static_cast<std::size_t>(q_)});
        RatiosFromLogLikelihoods(log_likelihoods, q_, m);
        RecordSmallest(m, q_, ties, first);
      } else {
        InitialMessage(GFq(c), channel, map, y, {m, static_cast<std::size_t>(q_)});
        RecordDecision(m, q_, ties, first);
      }
      wrong += WrongShare(ties, first);
    };
    DrawInitialOutputs(channel, map, q_, population_, seed, b, sample);
    block_wrong_[b] = wrong;
  };
  ForEachBlock(work);
  initial_wrong_ = 0.0;
  for (double w : block_wrong_) {
    initial_wrong_ += w;
  }
}

double density_evolution::InitialRate() const {
  return initial_wrong_ / population_;
}

void density_evolution::ResetToInitial() {
  std::copy(arrays_->initial.begin(), arrays_->initial.end(), arrays_->rightbound.begin());
}

void density_evolution::CheckHalf(std::uint32_t seed, int iteration) {
  auto work = [&](int w, int b) {
    worker& k = *workers_[w];
    xoshiro256ss_generator stream = BlockStream(seed, iteration, evolution_phase::check, b);
    const int low = b * BLOCK_SAMPLES;
    const int n = std::min(population_, low + BLOCK_SAMPLES) - low;
    const int spare = population_ + w * slack_ - n;  // extra outputs land past the population
    int nodes = 0;
    int p = 0;
    while (p < n) {
      const int d = DrawDegree(check_degrees_, stream);
      k.start[nodes++] = p;
      for (int j = p; j < p + d; ++j) {
        k.from[j] = stream.UniformInt(population_);
        AskEarly(arrays_->rightbound.data(), k.from[j]);
        k.label[j] = static_cast<symbol_value>(1 + stream.UniformInt(q_ - 1));
        k.target[j] = j < n ? low + j : spare + j;
      }
      p += d;
    }
    k.start[nodes] = p;
    // A few nodes at a time: their inputs gathered just before the update
    // reads them, while they are still in the nearest caches.
    for (int g = 0, next = 0; g < nodes; g = next) {
      next = NextChunk(k.start.data(), g, nodes);
      const int begin = k.start[g];
      GatherMessages(arrays_->rightbound.data(), k.from.data() + begin, k.start[next] - begin,
                     k.inputs.data() + static_cast<std::size_t>(begin) * q_);
      if (LogDomain()) {
        LogCheckNodes(k, g, next);
        continue;
      }
      check_block block;
      block.start = k.start.data() + g;
      block.nodes = next - g;
      block.rightbound = k.inputs.data();
      block.label = k.label.data();
      block.leftbound = arrays_->leftbound.data();
      block.target = k.target.data();
      updates_.CheckNodes(block, k.scratch);
    }
  };
  ForEachBlock(work);
}

double density_evolution::VariableHalf(std::uint32_t seed, int iteration) {
  auto work = [&](int w, int b) {
    worker& k = *workers_[w];
    xoshiro256ss_generator stream = BlockStream(seed, iteration, evolution_phase::variable, b);
    const int low = b * BLOCK_SAMPLES;
    const int n = std::min(population_, low + BLOCK_SAMPLES) - low;
    const int spare = population_ + w * slack_ - n;
    int nodes = 0;
    int p = 0;
    while (p < n) {
      const int d = DrawDegree(variable_degrees_, stream);
      k.fresh[nodes] = stream.UniformInt(population_);
      AskEarly(arrays_->initial.data(), k.fresh[nodes]);
      k.start[nodes++] = p;
      for (int j = p; j < p + d; ++j) {
        k.from[j] = stream.UniformInt(population_);
        AskEarly(arrays_->leftbound.data(), k.from[j]);
        k.target[j] = j < n ? low + j : spare + j;
      }
      p += d;
    }
    k.start[nodes] = p;
    for (int g = 0, next = 0; g < nodes; g = next) {
      next = NextChunk(k.start.data(), g, nodes);
      const int begin = k.start[g];
      double* channel = k.channel.data() + static_cast<std::size_t>(g) * q_;
      GatherMessages(arrays_->initial.data(), k.fresh.data() + g, next - g, channel);
      GatherMessages(arrays_->leftbound.data(), k.from.data() + begin, k.start[next] - begin,
                     k.inputs.data() + static_cast<std::size_t>(begin) * q_);
      if (LogDomain()) {
        LogVariableNodes(k, g, next, channel);
        continue;
      }
      variable_block block;
      block.start = k.start.data() + g;
      block.nodes = next - g;
      block.channel = channel;
      block.leftbound = k.inputs.data();
      block.rightbound = arrays_->rightbound.data();
      block.target = k.target.data();
      block.ties = k.ties.data();
      block.first = k.first.data();
      block.app_ties = k.app_ties.data() + g;
      block.app_first = k.app_first.data() + g;
      updates_.VariableNodes(block, k.scratch);
    }
    double wrong = 0.0;
    for (int j = 0; j < n; ++j) {
      wrong += WrongShare(k.ties[j], k.first[j]);
    }
    block_wrong_[b] = wrong;
  };
  ForEachBlock(work);
  wrong_count_ = 0.0;
  for (double w : block_wrong_) {
    wrong_count_ += w;
  }
  return wrong_count_ / population_;
}

// The log-domain check nodes [first_node, end_node) of a worker's block, on
// its gathered inputs.
void density_evolution::LogCheckNodes(worker& k, int first_node, int end_node) {
  const std::size_t q = static_cast<std::size_t>(q_);
  for (int node = first_node; node < end_node; ++node) {
    const int begin = k.start[node];
    const int degree = k.start[node + 1] - begin;
    for (int i = 0; i < degree; ++i) {
      k.log_incoming[i] = k.inputs.data() + static_cast<std::size_t>(begin + i) * q;
      k.log_outgoing[i] =
          arrays_->leftbound.data() + static_cast<std::size_t>(k.target[begin + i]) * q;
      k.log_labels[i] = k.label[begin + i];
    }
    LogCheckNodeUpdate(log_parameters_, q_, degree, k.log_incoming.data(), k.log_labels.data(),
                       k.log_outgoing.data(), k.log_work);
  }
}

// The log-domain variable nodes [first_node, end_node), their channel
// messages from `channel` on; each output's decision is recorded as the
// probability-domain update records its own.
void density_evolution::LogVariableNodes(worker& k, int first_node, int end_node,
                                         const double* channel) {
  const std::size_t q = static_cast<std::size_t>(q_);
  for (int node = first_node; node < end_node; ++node) {
    const int begin = k.start[node];
    const int degree = k.start[node + 1] - begin;
    for (int i = 0; i < degree; ++i) {
      k.log_incoming[i] = k.inputs.data() + static_cast<std::size_t>(begin + i) * q;
      k.log_outgoing[i] =
          arrays_->rightbound.data() + static_cast<std::size_t>(k.target[begin + i]) * q;
    }
    LogVariableNodeUpdate(q_, degree, channel + static_cast<std::size_t>(node - first_node) * q,
                          k.log_incoming.data(), k.log_outgoing.data(), k.log_app.data());
    for (int i = 0; i < degree; ++i) {
      RecordSmallest(k.log_outgoing[i], q_, k.ties[begin + i], k.first[begin + i]);
    }
  }
}

const double* density_evolution::Rightbound(int i) const {
  return arrays_->rightbound.data() + static_cast<std::size_t>(i) * q_;
}

const double* density_evolution::Leftbound(int i) const {
  return arrays_->leftbound.data() + static_cast<std::size_t>(i) * q_;
}

evolution_result density_evolution::Evolve(int max_iterations, std::uint32_t seed,
                                           evolution_observer* observer) {
  evolution_result result;
  ResetToInitial();
  result.initial_rate = InitialRate();
  if (observer != nullptr) {
    observer->InitialRate(result.initial_rate);
  }
  if (max_iterations <= 0) {
    return result;
  }
  result.rates.reserve(static_cast<std::size_t>(std::min(max_iterations, 1 << 20)));
  for (int iteration = 1;; ++iteration) {
    CheckHalf(seed, iteration);
    const double rate = VariableHalf(seed, iteration);
    result.rates.push_back(rate);
    if (observer != nullptr) {
      observer->Iteration(iteration, rate);
    }
    if (RunEnds(result.rates, wrong_count_, population_, max_iterations, result.end)) {
      return result;
    }
  }
}
