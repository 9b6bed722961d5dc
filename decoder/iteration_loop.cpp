// The room for a run's rates, taken so that the decoding loop allocates only
// when a very long run outgrows it.
#include "decoder/iteration_loop.h"

#include <new>
#include <stdexcept>

#include "common/fatal.h"

void ReserveRatesOrFail(std::vector<double>& rates, long long count) {
  try {
    rates.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    FailAllocation();
  } catch (const std::length_error&) {
    FailAllocation();
  }
}

void AppendRate(std::vector<double>& rates, double rate) {
  if (rates.size() == rates.capacity()) {
    ReserveRatesOrFail(rates, 2 * static_cast<long long>(rates.capacity()) + 1);
  }
  rates.push_back(rate);
}
