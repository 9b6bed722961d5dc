// Density evolution by population dynamics: a population of variable-to-check
// (rightbound) messages stands for their distribution on a tree-like graph of
// infinite length, and every iteration replaces it by the messages that
// sampled check and variable nodes send, through the decoder's own updates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "code/ensemble.h"
#include "code/mapping.h"
#include "decoder/decoder_choice.h"
#include "decoder/node_updates.h"

class Channel;
class thread_pool;

// The population when none is asked for: large enough that the binary (3,6)
// ensemble's thresholds come within a few hundredths of a dB of the exact
// ones (a smaller population converges above the threshold more often, as
// its sampling noise carries it past the fixed point). A binary message is
// two doubles, so GF(2) affords ten times the population of larger fields.
// Above GF(256) the default is the largest population, in whole thousands,
// whose three population arrays of q doubles per message fit in
// DEFAULT_POPULATION_BYTES (2 GiB), at most DEFAULT_POPULATION.
inline constexpr int DEFAULT_POPULATION = 100000;
inline constexpr int DEFAULT_BINARY_POPULATION = 1000000;
inline constexpr long long DEFAULT_POPULATION_BYTES = 2LL << 30;
inline int DefaultPopulation(int q) {
  if (q == 2) {
    return DEFAULT_BINARY_POPULATION;
  }
  const long long fitting =
      DEFAULT_POPULATION_BYTES / (3LL * q * static_cast<long long>(sizeof(double))) / 1000 * 1000;
  return static_cast<int>(fitting < DEFAULT_POPULATION ? fitting : DEFAULT_POPULATION);
}
// The rightbound rate below which a population counts as converged, and the
// population from which on that alone decides; a smaller population
// converges only when no message is decided wrong.
inline constexpr double CONVERGED_RATE = 1e-7;
inline constexpr long long CONVERGED_RATE_POPULATION = 10000000;
// Iterations in each of the two windows whose mean rates detect a fixed point.
inline constexpr int FIXED_POINT_WINDOW = 50;

enum class evolution_end { converged, fixed_point, limit };

struct evolution_result {
  double initial_rate = 0.0;
  std::vector<double> rates;  // rightbound rate after iteration 1, 2, ...
  evolution_end end = evolution_end::limit;
  int Iterations() const { return static_cast<int>(rates.size()); }
};

// Receives the rates as they are measured, on the calling thread.
class evolution_observer {
 public:
  virtual ~evolution_observer() = default;
  virtual void InitialRate(double rate) = 0;
  virtual void Iteration(int iteration, double rate) = 0;
};

// The degrees of one side in the node perspective, for drawing a node: the
// edge-perspective weight of degree d divided by d, as cumulative shares.
struct degree_sampler {
  std::vector<int> degrees;
  std::vector<double> cumulative;  // the last is 1
  int Largest() const;
};

// From the tables of a code file (entries up to the degree -1). Ends the
// process with `side` in the message when no entry has a positive weight.
degree_sampler NodeDegrees(const int* degree, const double* weight, const char* side);

class density_evolution {
 public:
  // For the ensemble's degrees over the current field (a power of two from 2
  // to MAX_Q = 4096), with `population` messages, on the threads of `pool`.
  // `decoder` chooses the node updates: belief propagation's, or those of
  // extended min-sum or min-max (NM resolved), whose messages are ratios.
  density_evolution(const code_ensemble& ensemble, int population, thread_pool& pool,
                    bool portable_kernels = false, const decoder_choice& decoder = {});
  ~density_evolution();
  density_evolution(const density_evolution&) = delete;
  density_evolution& operator=(const density_evolution&) = delete;

  int Population() const { return population_; }

  // Makes the initial messages for the channel at its current parameter:
  // `channel` gives the likelihoods and its own kind of output, `map` the
  // levels as the channel has processed them. They are both the starting
  // population and the pool from which every variable node draws its fresh
  // initial message.
  void MakeInitialMessages(Channel& channel, const mapping& map, std::uint32_t seed);

  // Starts from the initial messages and iterates until converged, at a
  // fixed point or at max_iterations (none for max_iterations <= 0).
  evolution_result Evolve(int max_iterations, std::uint32_t seed, evolution_observer* observer);

  // The steps of Evolve. CheckHalf makes the check-to-variable population
  // from the rightbound one; VariableHalf makes a new rightbound population
  // and returns its rate. Both depend only on the seed and the iteration.
  double InitialRate() const;
  void ResetToInitial();
  void CheckHalf(std::uint32_t seed, int iteration);
  double VariableHalf(std::uint32_t seed, int iteration);

  // Message i of the rightbound and leftbound populations (q doubles).
  const double* Rightbound(int i) const;
  const double* Leftbound(int i) const;
  // The share of the rightbound population decided wrong in the last
  // VariableHalf, times the population.
  double WrongCount() const { return wrong_count_; }

 private:
  struct arrays;
  struct worker;
  template <class Work>
  void ForEachBlock(Work& work);
  void AskEarly(const double* source, int i) const;
  void GatherMessages(const double* source, const int* from, int count, double* target) const;
  bool LogDomain() const { return decoder_.kind != decoder_kind::bp; }
  void LogCheckNodes(worker& k, int first_node, int end_node);
  void LogVariableNodes(worker& k, int first_node, int end_node, const double* channel);

  int q_ = 0;
  int population_ = 0;
  int blocks_ = 0;
  thread_pool& pool_;
  decoder_choice decoder_;
  log_check_parameters log_parameters_;
  node_updates updates_;
  degree_sampler check_degrees_;
  degree_sampler variable_degrees_;
  int slack_ = 0;  // positions per worker past the population for the last node's extra outputs
  std::unique_ptr<arrays> arrays_;
  std::vector<std::unique_ptr<worker>> workers_;
  std::vector<double> block_wrong_;
  double wrong_count_ = 0.0;
  double initial_wrong_ = 0.0;
};

// The workers worth starting for `population` messages on up to `threads`
// threads: never more than the blocks of work.
int EvolutionWorkers(int population, int threads);
// The bytes an evolution takes: the three populations of q doubles per
// message, and every one of `workers` workers' buffers for its block.
double EvolutionBytes(const code_ensemble& ensemble, int q, int population, int workers);

// The share of wrong decisions of one message: 0 for a single largest entry
// at symbol 0, 1 - 1/t for a tie among t that includes symbol 0, else 1.
// `ties` and `first` as a variable-node update records them.
double WrongShare(symbol_value ties, symbol_value first);

// How a run ends by the rates so far: converged, at a fixed point (the mean
// of the last FIXED_POINT_WINDOW rates not below the mean of the window
// before), at the iteration limit, or not yet (false).
bool RunEnds(const std::vector<double>& rates, double wrong_count, long long population,
             int max_iterations, evolution_end& end);
