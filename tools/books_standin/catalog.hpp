#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorn::standin {

// The read-only answers of the books server (libraries and health). Everything that does not depend
// on the call is serialised once here, so answering a read only copies bytes.
class Catalog {
 public:
  // `data` has passed load_sample_data; the server's start is now.
  explicit Catalog(const nlohmann::json& data);

  // Result text of libraries.list.
  const std::string& libraries() const { return libraries_; }
  // Result text of libraries.get, or null for an unknown name.
  const std::string* library(std::string_view name) const;

  // Result of server.health: only the collection count and the uptime change between calls.
  void append_health(std::size_t collections_count, std::string& out) const;

 private:
  using Texts = std::map<std::string, std::string, std::less<>>;

  void index_libraries(const nlohmann::json& libraries);
  void prepare_health(const nlohmann::json& server);

  std::string libraries_;
  Texts library_books_;
  std::string health_middle_;
  std::string health_tail_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vorn::standin
