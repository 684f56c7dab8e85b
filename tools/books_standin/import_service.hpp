#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorn::standin {

// The one mutable part of the stand-in: the namespaces the import service
// knows. Imports are only queued, never run; a started import makes its
// namespace known at once, so the Import page's reload shows it.
class ImportService {
 public:
  explicit ImportService(const nlohmann::json& namespaces);

  // Result text of importservice.list_namespaces, as of this moment.
  std::shared_ptr<const std::string> namespaces() const;

  // Appends the result of importservice.start: {job_id, status "queued"}.
  void start(std::string_view name, std::string_view git_url, std::string& out);

 private:
  mutable std::mutex mutex_;
  nlohmann::json list_;
  std::shared_ptr<const std::string> text_;
  std::uint64_t next_job_ = 1;
};

}  // namespace vorn::standin
