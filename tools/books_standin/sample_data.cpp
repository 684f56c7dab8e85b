#include "sample_data.hpp"

#include <fstream>
#include <set>
#include <vector>

#include "json_kind.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;

// An optional member may be absent, but when present it must have exactly the given kind, so null
// is refused for a string.
Outcome expect_member(const json& owner, const char* key, Kind kind, const std::string& where, bool required = true) {
  auto member = owner.find(key);
  if (member == owner.end()) {
    if (!required) return {};
    return fail(where + ": missing member \"" + key + "\"");
  }
  if (member->type() != kind) return fail(where + "." + key + " must be " + kind_name(kind));
  return {};
}

// Checks that owner[key] is an array of objects and runs `each` on every entry.
template <class Each>
Outcome each_object(const json& owner, const char* key, const std::string& where, bool required, Each each) {
  if (auto checked = expect_member(owner, key, Kind::array, where, required); !checked) return checked;
  // Only an optional list can be missing here, since expect_member has already failed for a
  // required one.
  if (!owner.contains(key)) return {};
  const json& list = owner[key];
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string at = where + "." + key + "[" + std::to_string(i) + "]";
    if (!list[i].is_object()) return fail(at + " must be an object");
    if (auto checked = each(list[i], at); !checked) return checked;
  }
  return {};
}

template <class List>
Outcome check_unique_names(const List& list, const char* what) {
  std::set<std::string> seen;
  for (const json& entry : list) {
    if (!seen.insert(entry["name"].get<std::string>()).second) {
      return fail(std::string("two ") + what + " are named \"" + entry["name"].get<std::string>() + "\"");
    }
  }
  return {};
}

// Each book is checked for its name only; two books of a library may share one.
Outcome check_library(const json& library, const std::string& at) {
  if (auto checked = expect_member(library, "name", Kind::string, at); !checked) return checked;
  if (auto checked = expect_member(library, "displayName", Kind::string, at); !checked) return checked;
  return each_object(library, "books", at, true, [](const json& book, const std::string& book_at) {
    return expect_member(book, "name", Kind::string, book_at);
  });
}

// Book names are unique across libraries too: books.get names a book alone.
Outcome check_unique_books(const json& libraries) {
  std::vector<json> books;
  for (const json& library : libraries) books.insert(books.end(), library["books"].begin(), library["books"].end());
  return check_unique_names(books, "books");
}

Outcome check_series(const json& collection, const std::string& at) {
  if (auto checked = expect_member(collection, "pageSeries", Kind::object, at, false); !checked) return checked;
  if (!collection.contains("pageSeries")) return {};
  const json& series = collection["pageSeries"];
  std::string where = at + ".pageSeries";
  for (const char* key : {"book", "pagename", "title"}) {
    if (auto checked = expect_member(series, key, Kind::string, where); !checked) return checked;
  }
  return expect_member(series, "count", Kind::number_unsigned, where);
}

Outcome check_collection(const json& collection, const std::string& at) {
  if (auto checked = expect_member(collection, "name", Kind::string, at); !checked) return checked;
  for (const char* key : {"namespace", "path"}) {
    if (auto checked = expect_member(collection, key, Kind::string, at, false); !checked) return checked;
  }
  for (const char* key : {"books", "images"}) {
    if (auto checked = expect_member(collection, key, Kind::array, at, false); !checked) return checked;
  }
  if (auto checked = expect_member(collection, "metadata", Kind::object, at, false); !checked) return checked;
  if (auto checked = check_series(collection, at); !checked) return checked;
  return each_object(collection, "pages", at, false, [](const json&, const std::string&) { return Outcome{}; });
}

Outcome check_namespace(const json& entry, const std::string& at) {
  if (auto checked = expect_member(entry, "name", Kind::string, at); !checked) return checked;
  return expect_member(entry, "display_name", Kind::string, at, false);
}

// The whole server object may be left out, and so may either of its members.
Outcome check_server(const json& root) {
  if (auto checked = expect_member(root, "server", Kind::object, "data", false); !checked) return checked;
  if (!root.contains("server")) return {};
  const json& server = root["server"];
  if (auto checked = expect_member(server, "version", Kind::string, "data.server", false); !checked) return checked;
  return expect_member(server, "embedder_connected", Kind::boolean, "data.server", false);
}

Outcome check(const json& root) {
  if (!root.is_object()) return fail("the data must be a JSON object");
  if (auto checked = each_object(root, "libraries", "data", true, check_library); !checked) return checked;
  if (auto checked = each_object(root, "collections", "data", true, check_collection); !checked) return checked;
  if (auto checked = each_object(root, "namespaces", "data", true, check_namespace); !checked) return checked;
  if (auto checked = check_unique_names(root["libraries"], "libraries"); !checked) return checked;
  if (auto checked = check_unique_names(root["collections"], "collections"); !checked) return checked;
  if (auto checked = check_unique_books(root["libraries"]); !checked) return checked;
  return check_server(root);
}

}  // namespace

Expected<json, Failure> load_sample_data(const std::string& path) {
  std::ifstream file(path);
  if (!file) return fail("Cannot open data file " + path);
  // With exceptions turned off, a syntax error gives a discarded value, which the next line turns
  // into a failure.
  json root = json::parse(file, nullptr, false);
  if (root.is_discarded()) return fail("Data file " + path + " is not valid JSON");
  if (auto checked = check(root); !checked) return fail("Data file " + path + ": " + checked.error().message);
  return root;
}

}  // namespace vorn::standin
