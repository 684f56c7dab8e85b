/*
 * Merges the threads' latencies into one list and formats the figures as a JSON line. The list is
 * sorted first, because the percentiles pick their value by position.
 */
#include "latency/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorn::bench {

namespace {

// Nearest-rank percentile of sorted values, in microseconds.
double percentile_us(const std::vector<std::uint64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  // Of 5 values, 0.5 gives 2.5, rounded up to rank 3, which is index 2. The clamp keeps the rank
  // between 1 and the size.
  auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return static_cast<double>(sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1]) / 1000.0;
}

}  // namespace

std::string summarize(std::vector<LoadResult>& results, std::size_t connections, double seconds) {
  std::vector<std::uint64_t> all;
  std::uint64_t errors = 0;
  for (auto& result : results) {
    all.insert(all.end(), result.latencies_ns.begin(), result.latencies_ns.end());
    // The caller gets its results back without latencies, so it has to count them before this
    // call.
    result.latencies_ns = {};
    errors += result.errors;
  }
  std::sort(all.begin(), all.end());
  char line[512];
  std::snprintf(line, sizeof line,
                "{\"connections\":%zu,\"seconds\":%.3f,\"requests\":%zu,\"errors\":%llu,\"rps\":%.1f,"
                "\"p50_us\":%.1f,\"p99_us\":%.1f,\"p999_us\":%.1f,\"max_us\":%.1f}",
                connections, seconds, all.size(), static_cast<unsigned long long>(errors),
                static_cast<double>(all.size()) / seconds, percentile_us(all, 0.5), percentile_us(all, 0.99),
                percentile_us(all, 0.999), percentile_us(all, 1.0));
  return line;
}

}  // namespace vorn::bench
