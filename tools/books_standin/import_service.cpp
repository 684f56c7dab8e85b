/*
 * Keeps the namespace list both as JSON and as its serialised text, under one mutex. Readers take
 * a shared pointer to the text; a start that adds a namespace swaps in a new string, so a text
 * already handed out stays unchanged.
 */
#include "import_service.hpp"

#include <algorithm>

namespace vorn::standin {

using json = nlohmann::json;

ImportService::ImportService(const json& namespaces)
    : list_(namespaces), text_(std::make_shared<const std::string>(namespaces.dump())) {}

std::shared_ptr<const std::string> ImportService::namespaces() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void ImportService::start(std::string_view name, std::string_view git_url, std::string& out) {
  std::uint64_t job;
  {
    std::lock_guard lock(mutex_);
    job = next_job_++;
    bool known = std::any_of(list_.begin(), list_.end(), [&](const json& entry) { return entry["name"] == name; });
    // A known name keeps its first display name, yet the call still uses up a job number.
    if (!known) {
      list_.push_back({{"name", name}, {"display_name", "Imported from " + std::string(git_url)}});
      text_ = std::make_shared<const std::string>(list_.dump());
    }
  }
  out += json{{"job_id", "import-" + std::to_string(job)}, {"status", "queued"}}.dump();
}

}  // namespace vorn::standin
