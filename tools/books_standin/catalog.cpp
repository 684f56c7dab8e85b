#include "catalog.hpp"

#include <ctime>

namespace vorn::standin {

namespace {

using json = nlohmann::json;

std::size_t size_of(const json& owner, const char* key) {
  auto member = owner.find(key);
  return member == owner.end() ? 0 : member->size();
}

std::string rfc3339_now() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json library_summary(const json& library) {
  return {{"name", library["name"]}, {"displayName", library["displayName"]}, {"bookCount", library["books"].size()}};
}

// The detail with `page_count` derived from its pages, so the two cannot disagree.
json collection_detail(const json& collection) {
  json detail = collection;
  detail["page_count"] = size_of(collection, "pages");
  if (!detail.contains("pages")) detail["pages"] = json::array();
  return detail;
}

json collection_summary(const json& collection) {
  json summary = {{"name", collection["name"]}, {"page_count", size_of(collection, "pages")}};
  for (const char* key : {"namespace", "books"}) {
    if (collection.contains(key)) summary[key] = collection[key];
  }
  return summary;
}

// An export writes each page and each image of a collection as one file.
std::size_t export_files_of(const json& collection) {
  return size_of(collection, "pages") + size_of(collection, "images");
}

}  // namespace

Catalog::Catalog(const json& data) : started_(std::chrono::steady_clock::now()) {
  index_libraries(data["libraries"]);
  index_collections(data["collections"]);
  prepare_health(data.value("server", json::object()), data["collections"].size());
}

void Catalog::index_libraries(const json& libraries) {
  json summaries = json::array();
  for (const json& library : libraries) {
    summaries.push_back(library_summary(library));
    library_books_.emplace(library["name"].get<std::string>(), json{{"books", library["books"]}}.dump());
  }
  libraries_ = json{{"libraries", summaries}}.dump();
}

void Catalog::index_collections(const json& collections) {
  json summaries = json::array();
  json exported = json::array();
  for (const json& collection : collections) {
    summaries.push_back(collection_summary(collection));
    collection_details_.emplace(collection["name"].get<std::string>(), collection_detail(collection).dump());
    std::size_t files = export_files_of(collection);
    exported.push_back({{"name", collection["name"]}, {"files", files}});
    export_files_ += files;
  }
  collections_ = summaries.dump();
  export_head_ = "{\"collectionCount\":" + std::to_string(exported.size()) + ",\"collections\":" + exported.dump() +
                 ",\"destination\":";
}

// The text around the uptime, members in the order the JSON writer sorts them.
void Catalog::prepare_health(const json& server, std::size_t collection_count) {
  json health = {{"collections_count", collection_count},
                 {"embedder_connected", server.value("embedder_connected", false)},
                 {"start_time", rfc3339_now()},
                 {"status", "ok"}};
  health_head_ = health.dump();
  health_head_.back() = ',';
  health_head_ += "\"uptime\":";
  health_tail_ = ",\"version\":" + json(server.value("version", "0.0.0")).dump() + "}";
}

const std::string* Catalog::library(std::string_view name) const {
  auto found = library_books_.find(name);
  return found == library_books_.end() ? nullptr : &found->second;
}

const std::string* Catalog::collection(std::string_view name) const {
  auto found = collection_details_.find(name);
  return found == collection_details_.end() ? nullptr : &found->second;
}

void Catalog::append_health(std::string& out) const {
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  out += health_head_;
  out += std::to_string(uptime.count());
  out += health_tail_;
}

void Catalog::append_export(std::string_view destination, std::string_view source, std::string& out) const {
  out += export_head_;
  out += json(destination).dump();
  out += ",\"errors\":[],\"source\":";
  out += json(source).dump();
  out += ",\"totalFiles\":";
  out += std::to_string(export_files_);
  out += '}';
}

}  // namespace vorn::standin
