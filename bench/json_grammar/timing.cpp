#include "timing.hpp"

#include <algorithm>

namespace vorn::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double run_ns = 5e6;  // 5 ms a run: short, so that most runs miss the other programs' turns

double elapsed_ns(Clock::time_point since) {
  return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

}  // namespace

Timer::Timer(std::function<std::size_t()> call) : call_(std::move(call)) {
  for (int warm = 0; warm < 3; ++warm) sink_ += call_();
  auto start = Clock::now();
  sink_ += call_();
  calls_ = std::max<std::size_t>(1, static_cast<std::size_t>(run_ns / std::max(1.0, elapsed_ns(start))));
}

double Timer::run_once() {
  auto start = Clock::now();
  for (std::size_t i = 0; i < calls_; ++i) sink_ += call_();
  double per_call = elapsed_ns(start) / static_cast<double>(calls_);
  // The results fed back into sink_ keep the calls from being dropped.
  asm volatile("" : : "r"(sink_));
  return per_call;
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::size_t middle = times.size() / 2;
  return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

}  // namespace vorn::bench
