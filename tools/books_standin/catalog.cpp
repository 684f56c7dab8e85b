/*
 * Builds the JSON replies about libraries, books and health once, in the constructor, and
 * afterwards only hands out the stored texts or pointers to stored books. index_libraries walks
 * the data a single time to fill the library texts, the book list and books_, while prepare_health
 * cuts the health reply into fixed pieces around its two changing numbers. The public methods are
 * const and change no member, so a returned pointer stays good as long as the catalog itself
 * lives.
 */
#include "catalog.hpp"

#include <algorithm>

#include "clock_text.hpp"
#include "json_text.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;

json library_summary(const json& library) {
  return {{"name", library["name"]}, {"displayName", library["displayName"]}, {"bookCount", library["books"].size()}};
}

json book_definition(const json& entry, const json& library) {
  json definition = entry;
  // A namespace given in the entry wins; the library's name only fills a gap.
  if (!definition.contains("namespace")) definition["namespace"] = library["name"];
  return definition;
}

json book_summary(const json& definition) {
  json summary = {{"name", definition["name"]}, {"namespace", definition["namespace"]}};
  copy_members(definition, summary, {"subtitle", "author", "pageCount"});
  return summary;
}

}  // namespace

// `libraries` has to be present in `data`, whereas a missing `server` falls back to an empty
// object and so to the defaults in prepare_health.
Catalog::Catalog(const json& data) : started_(std::chrono::steady_clock::now()) {
  index_libraries(data["libraries"]);
  prepare_health(data.value("server", json::object()));
}

void Catalog::index_libraries(const json& libraries) {
  json summaries = json::array();
  json books = json::array();
  for (const json& library : libraries) {
    summaries.push_back(library_summary(library));
    library_books_.emplace(library["name"].get<std::string>(), json{{"books", library["books"]}}.dump());
    for (const json& entry : library["books"]) {
      json definition = book_definition(entry, library);
      books.push_back(book_summary(definition));
      // Serialised before the next line moves `definition` away.
      std::string text = definition.dump();
      books_.push_back({std::move(definition), library["name"].get<std::string>(), std::move(text)});
    }
  }
  libraries_ = json{{"libraries", summaries}}.dump();
  books_list_ = books.dump();
}

// The library is checked first, so an unknown library is reported as such and not as a missing
// book.
RpcOutcome<const Catalog::Book*> Catalog::find_book(std::string_view name, std::string_view in_library) const {
  if (!in_library.empty() && library(in_library) == nullptr) return not_found("Library", in_library);
  auto found = std::find_if(books_.begin(), books_.end(), [&](const Book& book) {
    return book.name() == name && (in_library.empty() || book.library == in_library);
  });
  if (found == books_.end()) return not_found("Book", name);
  return &*found;
}

std::vector<const Catalog::Book*> Catalog::books_of(std::string_view library) const {
  std::vector<const Book*> found;
  for (const Book& book : books_) {
    if (library.empty() || book.library == library) found.push_back(&book);
  }
  return found;
}

// The text between the collection count and the uptime, and after the
// uptime, members in the order the JSON writer sorts them.
void Catalog::prepare_health(const json& server) {
  json middle = {{"embedder_connected", server.value("embedder_connected", false)},
                 {"start_time", rfc3339_now()},
                 {"status", "ok"}};
  health_middle_ = middle.dump();
  // The dump's outer braces become commas, so the members fit between two others: `{"a":1}` would
  // turn into `,"a":1,`.
  health_middle_.front() = ',';
  health_middle_.back() = ',';
  health_middle_ += "\"uptime\":";
  // Going through json quotes and escapes the version; without one the tail reads
  // `,"version":"0.0.0"}`.
  health_tail_ = ",\"version\":" + json(server.value("version", "0.0.0")).dump() + "}";
}

const std::string* Catalog::library(std::string_view name) const {
  auto found = library_books_.find(name);
  return found == library_books_.end() ? nullptr : &found->second;
}

void Catalog::append_health(std::size_t collections_count, std::string& out) const {
  // A steady clock keeps the uptime from jumping when the system time is set; the cast drops
  // fractions, so 59.9 s counts as 59.
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  out += "{\"collections_count\":";
  out += std::to_string(collections_count);
  out += health_middle_;
  out += std::to_string(uptime.count());
  out += health_tail_;
}

}  // namespace vorn::standin
