#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::bench {

using Clock = std::chrono::steady_clock;

// One thread's share of the load: its connections, each sending the request
// again as soon as the full answer to the last one has arrived.
struct LoadPlan {
  std::string socket_path;
  std::string request;
  std::size_t connections = 1;
  Clock::time_point measure_from;  // requests sent earlier are warm-up
  Clock::time_point measure_until;
};

struct LoadResult {
  std::vector<std::uint64_t> latencies_ns;  // 200 answers sent and received inside the window
  std::uint64_t errors = 0;                 // other answers and broken connections inside the window
  std::string failure;                      // a connection could not be opened
};

LoadResult run_load(const LoadPlan& plan);

}  // namespace vorn::bench
