#pragma once

#include <string>
#include <vector>

#include "latency/load.hpp"

namespace vorn::bench {

// The threads' results as one JSON line: requests, errors, req/s and latency percentiles in microseconds.
std::string summarize(std::vector<LoadResult>& results, std::size_t connections, double seconds);

}  // namespace vorn::bench
