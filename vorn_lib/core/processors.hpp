#pragma once

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <thread>

namespace vorn {

// Processors this process may run on (its affinity, so `taskset` counts), at
// least 1: one worker each.
inline std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (int count = CPU_COUNT(&set); count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vorn
