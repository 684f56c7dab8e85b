/*
 * Counts the processors in the calling thread's affinity mask, and answers 1 when the mask cannot
 * be read.
 */
#include "common/cpus.hpp"

#include <sched.h>

namespace vorn::bench {

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

}  // namespace vorn::bench
