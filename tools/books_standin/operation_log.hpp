#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorn::standin {

// What the server did lately: one entry per call of an operation, oldest
// first, the oldest dropped beyond a bound. Shared by every worker.
class OperationLog {
 public:
  // `details` says what was asked and what came of it.
  void record(std::string_view operation, bool ok, std::string details);

  // Result of admin.logs.get: {count, entries: [{id, time, operation, status, details}]}.
  nlohmann::json entries() const;

  // Empties the log; returns how many entries it held.
  std::size_t clear();

 private:
  static constexpr std::size_t kKept = 200;

  mutable std::mutex mutex_;
  std::deque<nlohmann::json> entries_;
  std::uint64_t next_id_ = 1;
};

}  // namespace vorn::standin
