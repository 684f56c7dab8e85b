#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace vorn::bench {

// The time of one call, in nanoseconds, over many calls in a row.
class Timer {
 public:
  // `call` runs once for every timed call; its result is kept from the optimiser.
  explicit Timer(std::function<std::size_t()> call);

  // One run: enough calls in a row to last about 5 ms (at least one).
  double run_once();

  // The calls a run makes, fixed from a first call's time.
  std::size_t calls() const { return calls_; }

 private:
  std::function<std::size_t()> call_;
  std::size_t calls_ = 1;
  std::size_t sink_ = 0;
};

// The median of the runs' times.
double median(std::vector<double> times);

}  // namespace vorn::bench
