#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorn::standin {

// The read-only answers of the books server. Everything that does not depend
// on the call is serialised once here, so answering a read only copies bytes.
class Catalog {
 public:
  // `data` has passed load_sample_data; the server's start is now.
  explicit Catalog(const nlohmann::json& data);

  // Result texts of libraries.list and collections.list.
  const std::string& libraries() const { return libraries_; }
  const std::string& collections() const { return collections_; }
  // Result texts of libraries.get / collections.get, or null for an unknown name.
  const std::string* library(std::string_view name) const;
  const std::string* collection(std::string_view name) const;

  // Result of server.health: only the uptime changes between calls.
  void append_health(std::string& out) const;

  // Result of collections.exportToDir: what exporting every known collection
  // from `source` into `destination` would write. Nothing touches the disk.
  void append_export(std::string_view destination, std::string_view source, std::string& out) const;

 private:
  using Texts = std::map<std::string, std::string, std::less<>>;

  void index_libraries(const nlohmann::json& libraries);
  void index_collections(const nlohmann::json& collections);
  void prepare_health(const nlohmann::json& server, std::size_t collection_count);

  std::string libraries_;
  std::string collections_;
  Texts library_books_;
  Texts collection_details_;
  std::string health_head_;
  std::string health_tail_;
  std::chrono::steady_clock::time_point started_;
  std::string export_head_;
  std::size_t export_files_ = 0;
};

}  // namespace vorn::standin
