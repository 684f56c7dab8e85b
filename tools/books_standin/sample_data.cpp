#include "sample_data.hpp"

#include <fstream>
#include <optional>
#include <set>

#include "json_kind.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;
using Problem = std::optional<std::string>;

Problem expect_member(const json& owner, const char* key, Kind kind, const std::string& where,
                      bool required = true) {
  auto member = owner.find(key);
  if (member == owner.end()) {
    if (!required) return std::nullopt;
    return where + ": missing member \"" + key + "\"";
  }
  if (member->type() != kind) return where + "." + key + " must be " + kind_name(kind);
  return std::nullopt;
}

// Checks that owner[key] is an array of objects and runs `each` on every entry.
template <class Each>
Problem each_object(const json& owner, const char* key, const std::string& where, bool required, Each each) {
  if (auto problem = expect_member(owner, key, Kind::array, where, required)) return problem;
  if (!owner.contains(key)) return std::nullopt;
  const json& list = owner[key];
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string at = where + "." + key + "[" + std::to_string(i) + "]";
    if (!list[i].is_object()) return at + " must be an object";
    if (auto problem = each(list[i], at)) return problem;
  }
  return std::nullopt;
}

Problem check_unique_names(const json& list, const char* what) {
  std::set<std::string> seen;
  for (const json& entry : list) {
    if (!seen.insert(entry["name"].get<std::string>()).second) {
      return std::string("two ") + what + " are named \"" + entry["name"].get<std::string>() + "\"";
    }
  }
  return std::nullopt;
}

Problem check_library(const json& library, const std::string& at) {
  if (auto problem = expect_member(library, "name", Kind::string, at)) return problem;
  if (auto problem = expect_member(library, "displayName", Kind::string, at)) return problem;
  return each_object(library, "books", at, true, [](const json& book, const std::string& book_at) {
    return expect_member(book, "name", Kind::string, book_at);
  });
}

Problem check_collection(const json& collection, const std::string& at) {
  if (auto problem = expect_member(collection, "name", Kind::string, at)) return problem;
  for (const char* key : {"namespace", "path"}) {
    if (auto problem = expect_member(collection, key, Kind::string, at, false)) return problem;
  }
  for (const char* key : {"books", "images"}) {
    if (auto problem = expect_member(collection, key, Kind::array, at, false)) return problem;
  }
  return each_object(collection, "pages", at, false, [](const json&, const std::string&) { return Problem{}; });
}

Problem check_namespace(const json& entry, const std::string& at) {
  if (auto problem = expect_member(entry, "name", Kind::string, at)) return problem;
  return expect_member(entry, "display_name", Kind::string, at, false);
}

Problem check_server(const json& root) {
  if (auto problem = expect_member(root, "server", Kind::object, "data", false)) return problem;
  if (!root.contains("server")) return std::nullopt;
  const json& server = root["server"];
  if (auto problem = expect_member(server, "version", Kind::string, "data.server", false)) return problem;
  return expect_member(server, "embedder_connected", Kind::boolean, "data.server", false);
}

Problem check(const json& root) {
  if (!root.is_object()) return "the data must be a JSON object";
  if (auto problem = each_object(root, "libraries", "data", true, check_library)) return problem;
  if (auto problem = each_object(root, "collections", "data", true, check_collection)) return problem;
  if (auto problem = each_object(root, "namespaces", "data", true, check_namespace)) return problem;
  if (auto problem = check_unique_names(root["libraries"], "libraries")) return problem;
  if (auto problem = check_unique_names(root["collections"], "collections")) return problem;
  return check_server(root);
}

}  // namespace

Expected<json, Failure> load_sample_data(const std::string& path) {
  std::ifstream file(path);
  if (!file) return fail("Cannot open data file " + path);
  json root = json::parse(file, nullptr, false);
  if (root.is_discarded()) return fail("Data file " + path + " is not valid JSON");
  if (auto problem = check(root)) return fail("Data file " + path + ": " + *problem);
  return root;
}

}  // namespace vorn::standin
