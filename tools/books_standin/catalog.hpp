#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_error.hpp"

namespace vorn::standin {

// The read-only answers of the books server (libraries, books and health). Everything that does not
// depend on the call is serialised once here, so answering a read only copies bytes.
class Catalog {
 public:
  // A book's definition, as libraries.get lists it, with `namespace` set to
  // its library's name where the definition has none. Book names are unique
  // across libraries.
  struct Book {
    nlohmann::json definition;
    std::string library;
    std::string text;  // result text of books.get
    const std::string& name() const { return definition["name"].get_ref<const std::string&>(); }
  };

  // `data` has passed load_sample_data; the server's start is now.
  explicit Catalog(const nlohmann::json& data);

  // Result text of libraries.list.
  const std::string& libraries() const { return libraries_; }
  // Result text of libraries.get, or null for an unknown name.
  const std::string* library(std::string_view name) const;

  // Result text of books.list: [{name, namespace, subtitle, author, pageCount}],
  // the last three where the definition has them.
  const std::string& books() const { return books_list_; }
  // The book of that name, in the library `in_library` unless that is empty;
  // fails naming the library or the book not found.
  RpcOutcome<const Book*> find_book(std::string_view name, std::string_view in_library = {}) const;
  // The books of a library, every book when `library` is empty, in data order.
  std::vector<const Book*> books_of(std::string_view library) const;

  // Result of server.health: only the collection count and the uptime change between calls.
  void append_health(std::size_t collections_count, std::string& out) const;

 private:
  using Texts = std::map<std::string, std::string, std::less<>>;

  void index_libraries(const nlohmann::json& libraries);
  void prepare_health(const nlohmann::json& server);

  std::string libraries_;
  Texts library_books_;
  std::vector<Book> books_;
  std::string books_list_;
  std::string health_middle_;
  std::string health_tail_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vorn::standin
