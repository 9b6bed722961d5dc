// The binary symmetric channel: levels 0 and 1, each bit flipped with the
// crossover probability.
#pragma once

#include <memory>

#include "channel/channel.h"

class BSC_Channel : public Channel {
 public:
  BSC_Channel() = default;  // crossover 0
  explicit BSC_Channel(double crossover) : channel_p_(crossover) {}
  double Crossover() const { return channel_p_; }

  const char* GetName() override { return "BSC_Channel"; }
  std::ostream& PrintCapacity(double rate) override;
  // Ends the process unless every level is 0.0 or 1.0.
  void ProcessMapping(mapping& symbol_mapping) override;
  // One draw from `source` per call: the sent bit, flipped when the draw
  // falls below p.
  double SimulateOutput(double x, random_source& source) override;
  double CalcProbForOutputGivenInput(double y, double x) override;
  double CalcCapacity() override;

 private:
  double channel_p_ = 0.0;
};

// The binary symmetric channel at a crossover probability. Ends the process
// when it lies outside [0, 1]; the message names it as `as_written` (the
// number itself when null).
std::unique_ptr<BSC_Channel> MakeBinarySymmetricChannel(double crossover,
                                                        const char* as_written = nullptr);
