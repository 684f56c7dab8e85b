/*
 * Builds the library and health answers as JSON text at construction and hands them out
 * afterwards. The library texts are stored whole, while the health answer is kept in pieces around
 * its two changing numbers. Nothing is modified after the constructor, so the pointers and
 * references handed out stay good as long as the catalog lives.
 */
#include "catalog.hpp"

#include "clock_text.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;

// The const lookups cannot add a missing key, so all three members must be present.
json library_summary(const json& library) {
  return {{"name", library["name"]}, {"displayName", library["displayName"]}, {"bookCount", library["books"].size()}};
}

}  // namespace

Catalog::Catalog(const json& data) : started_(std::chrono::steady_clock::now()) {
  index_libraries(data["libraries"]);
  prepare_health(data.value("server", json::object()));
}

void Catalog::index_libraries(const json& libraries) {
  json summaries = json::array();
  for (const json& library : libraries) {
    summaries.push_back(library_summary(library));
    // emplace keeps the first entry when a name repeats, though the summaries list both.
    library_books_.emplace(library["name"].get<std::string>(), json{{"books", library["books"]}}.dump());
  }
  libraries_ = json{{"libraries", summaries}}.dump();
}

// The text between the collection count and the uptime, and after the
// uptime, members in the order the JSON writer sorts them.
void Catalog::prepare_health(const json& server) {
  json middle = {{"embedder_connected", server.value("embedder_connected", false)},
                 {"start_time", rfc3339_now()},
                 {"status", "ok"}};
  health_middle_ = middle.dump();
  // The braces of the dumped object become commas, so {"a":1} turns into ,"a":1, and fits between
  // the count and the uptime.
  health_middle_.front() = ',';
  health_middle_.back() = ',';
  health_middle_ += "\"uptime\":";
  health_tail_ = ",\"version\":" + json(server.value("version", "0.0.0")).dump() + "}";
}

const std::string* Catalog::library(std::string_view name) const {
  auto found = library_books_.find(name);
  return found == library_books_.end() ? nullptr : &found->second;
}

// Appends to out without clearing it. The steady clock keeps the uptime from jumping when the
// system time is changed.
void Catalog::append_health(std::size_t collections_count, std::string& out) const {
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  out += "{\"collections_count\":";
  out += std::to_string(collections_count);
  out += health_middle_;
  out += std::to_string(uptime.count());
  out += health_tail_;
}

}  // namespace vorn::standin
