// The operator's operations on collections, the search and the operation log.
#include <array>

#include "collection_folder.hpp"
#include "logged_operation.hpp"
#include "method_tables.hpp"
#include "params.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;

// Returns the error already wrapped, so add and scan can return it directly as their own outcome.
Unexpected<RpcError> cannot_fetch(std::string_view git_url) {
  return unexpected(RpcError{
      kFetchFailed, "Cannot fetch " + std::string(git_url) + ": this server has no network access; give a local path"});
}

// count must be a JSON number, as get throws on a string or null; 12 gives "12 page(s)".
std::string pages_text(const json& count) { return std::to_string(count.get<std::size_t>()) + " page(s)"; }

// Checks the kinds of the members, then the source, then the folder on disk, and changes the store
// last, so a failure in an earlier step leaves the store untouched.
RpcOutcome<Done> add(const json& params, Backend& backend) {
  auto checked = check_members(params, {{"path", Kind::string}, {"gitUrl", Kind::string}, {"namespace", Kind::string}});
  if (!checked) return unexpected(checked.error());
  auto source = one_source(params);
  if (!source) return unexpected(source.error());
  if (!source->git_url.empty()) return cannot_fetch(source->git_url);
  auto folder = existing_folder(source->path);
  if (!folder) return unexpected(folder.error());
  auto added = backend.collections.add(*folder, text_of(params, "namespace"));
  if (!added) return unexpected(added.error());
  // Built before the result is moved into Done, since the moved-from JSON no longer holds the name
  // or the count.
  std::string summary = "added " + (*added)["name"].get<std::string>() + ", " + pages_text((*added)["page_count"]);
  return Done{std::move(*added), std::move(summary)};
}

RpcOutcome<Done> scan(const json& params, Backend& backend) {
  // reset and pull may be sent, but the store is given the path alone.
  auto checked = check_members(
      params, {{"path", Kind::string}, {"gitUrl", Kind::string}, {"reset", Kind::boolean}, {"pull", Kind::boolean}});
  if (!checked) return unexpected(checked.error());
  auto source = one_source(params);
  if (!source) return unexpected(source.error());
  if (!source->git_url.empty()) return cannot_fetch(source->git_url);
  auto scanned = backend.collections.scan(source->path);
  if (!scanned) return unexpected(scanned.error());
  std::string summary = "found " + pages_text((*scanned)["total_pages"]);
  return Done{std::move(*scanned), std::move(summary)};
}

RpcOutcome<Done> process(const json& params, Backend& backend) {
  std::string_view name;
  if (auto checked = required_text(params, "name", name); !checked) return unexpected(checked.error());
  auto checked = check_members(params, {{"force", Kind::boolean}, {"generateEmbeddings", Kind::boolean}});
  if (!checked) return unexpected(checked.error());
  auto processed = backend.collections.process(name, flag_of(params, "force"), flag_of(params, "generateEmbeddings"));
  if (!processed) return unexpected(processed.error());
  const auto status = (*processed)["status"].get<std::string>();
  // The status "completed" is logged as "processed 12 page(s)"; another status is put there word
  // for word.
  std::string summary =
      (status == "completed" ? "processed" : status) + " " + pages_text((*processed)["pages_processed"]);
  return Done{std::move(*processed), std::move(summary)};
}

RpcOutcome<Done> remove(const json& params, Backend& backend) {
  std::string_view name;
  if (auto checked = required_text(params, "name", name); !checked) return unexpected(checked.error());
  auto removed = backend.collections.remove(name);
  if (!removed) return unexpected(removed.error());
  std::string summary = "removed " + std::string(name) + ", " + pages_text((*removed)["page_count"]);
  return Done{std::move(*removed), std::move(summary)};
}

bool strings_only(const json& list) {
  // True for an empty list as well, so empty topics are accepted.
  return std::all_of(list.begin(), list.end(), [](const json& entry) { return entry.is_string(); });
}

// The sample pages carry no topics, so `topics` is checked and matches every page.
RpcOutcome<SearchQuery> search_query_of(const json& params) {
  std::string_view text;
  if (auto checked = required_text(params, "query", text); !checked) return unexpected(checked.error());
  auto checked = check_members(params, {{"book", Kind::string}, {"library", Kind::string}, {"topics", Kind::array}});
  if (!checked) return unexpected(checked.error());
  if (params.contains("topics") && !strings_only(params["topics"])) {
    return invalid_params("topics must be an array of strings");
  }
  // Fields are filled by position, library before book; both are strings, so a swap would still
  // compile. limit keeps its default of 20 unless set below.
  SearchQuery query{std::string(text), std::string(text_of(params, "library")), std::string(text_of(params, "book"))};
  if (auto limit = params.find("limit"); limit != params.end()) {
    // Accepts whole numbers from 1 up: 0, -3 and 2.5 fail. An unsigned value beyond the signed
    // 64-bit range turns negative in the conversion and fails too.
    if (!limit->is_number_integer() || limit->get<std::int64_t>() < 1) {
      return invalid_params("limit must be a positive integer");
    }
    query.limit = limit->get<std::size_t>();
  }
  return query;
}

RpcOutcome<Done> search(const json& params, Backend& backend) {
  auto query = search_query_of(params);
  if (!query) return unexpected(query.error());
  json found = backend.collections.search(*query);
  std::string summary = std::to_string(found["total"].get<std::size_t>()) + " match(es)";
  return Done{std::move(found), std::move(summary)};
}

RpcOutcome<Done> clear_log(const json& params, Backend& backend) {
  if (auto checked = check_members(params, {}); !checked) return unexpected(checked.error());
  // clear runs before logged records this call, so the entry for the clearing itself is written to
  // the emptied log.
  return Done{true, std::to_string(backend.log.clear()) + " entries cleared"};
}

// Has the Method signature itself and needs no logged wrapper, so reading the log does not push
// out older entries.
Answer get_log(const json& params, Backend& backend, std::string& out) {
  if (auto checked = check_members(params, {}); !checked) return checked;
  out += dump(backend.log.entries());
  return {};
}

// Named arrays because a string literal cannot be a template argument; logged needs the address of
// an object with static storage.
constexpr char kAdd[] = "collections.add";
constexpr char kScan[] = "collections.scan";
constexpr char kProcess[] = "collections.process";
constexpr char kRemove[] = "collections.remove";
constexpr char kSearch[] = "search.query";
constexpr char kClear[] = "admin.logs.clear";

// logged makes a separate plain function from each operation and its name, turning the Done into
// the Answer that the table wants. Both columns use the same constant, so the log shows the name
// that was called.
constexpr std::array<NamedMethod, 7> kOperations{{
    {kAdd, logged<add, kAdd>},
    {kScan, logged<scan, kScan>},
    {kProcess, logged<process, kProcess>},
    {kRemove, logged<remove, kRemove>},
    {kSearch, logged<search, kSearch>},
    {kClear, logged<clear_log, kClear>},
    {"admin.logs.get", get_log},
}};

}  // namespace

// The span views a constant with static storage, so it stays valid for as long as the program
// runs.
std::span<const NamedMethod> operation_methods() { return kOperations; }

}  // namespace vorn::standin
