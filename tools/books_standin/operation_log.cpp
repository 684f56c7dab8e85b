/*
 * Keeps a bounded queue of JSON entries under one mutex, adding at the back and dropping from the
 * front. Readers get a copy, so they hold no lock while serialising it.
 */
#include "operation_log.hpp"

#include "clock_text.hpp"

namespace vorn::standin {

using json = nlohmann::json;

void OperationLog::record(std::string_view operation, bool ok, std::string details) {
  json entry = {{"time", rfc3339_now(true)},
                {"operation", operation},
                {"status", ok ? "ok" : "error"},
                {"details", std::move(details)}};
  std::lock_guard lock(mutex_);
  // Numbered under the lock, so ids rise in queue order; clear() does not restart them.
  entry["id"] = next_id_++;
  entries_.push_back(std::move(entry));
  if (entries_.size() > kKept) entries_.pop_front();
}

json OperationLog::entries() const {
  std::lock_guard lock(mutex_);
  return {{"count", entries_.size()}, {"entries", json(entries_)}};
}

std::size_t OperationLog::clear() {
  std::lock_guard lock(mutex_);
  std::size_t count = entries_.size();
  entries_.clear();
  return count;
}

}  // namespace vorn::standin
