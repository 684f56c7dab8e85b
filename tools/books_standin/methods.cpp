/*
 * Maps method names to handlers and holds the handlers that mostly pass on text serialised
 * beforehand. A handler checks params first and appends to out only once nothing can fail, so an
 * error leaves out as it was. collections.get and collections.getPages share one template,
 * differing in the member it reads, and go with libraries.get through append_named. find_method
 * joins this table with those of the other groups.
 */
#include "methods.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include "assets.hpp"
#include "method_tables.hpp"
#include "params.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;

// The served document, byte for byte.
Answer rpc_discover(const json&, Backend&, std::string& out) {
  out += assets::openrpc_document();
  return {};
}

Answer server_health(const json&, Backend& backend, std::string& out) {
  // The catalog is held const, so the current number of collections has to be passed in from the
  // store.
  backend.catalog.append_health(backend.collections.texts()->count, out);
  return {};
}

Answer libraries_list(const json&, Backend& backend, std::string& out) {
  out += backend.catalog.libraries();
  return {};
}

// Answers the pre-serialised entry that `find` has under params.name.
template <class Find>
Answer append_named(const json& params, std::string& out, Find find, std::string_view kind) {
  std::string_view name;
  if (auto checked = required_text(params, "name", name); !checked) return checked;
  // find gives a pointer to text owned elsewhere, or null for an unknown name; the text is copied
  // into out while its owner is still held by the caller.
  const std::string* entry = find(name);
  if (entry == nullptr) return not_found(kind, name);
  out += *entry;
  return {};
}

Answer libraries_get(const json& params, Backend& backend, std::string& out) {
  return append_named(
      params, out, [&](std::string_view name) { return backend.catalog.library(name); }, "Library");
}

Answer collections_list(const json&, Backend& backend, std::string& out) {
  out += backend.collections.texts()->list;
  return {};
}

// The collection text that `member` of the store's texts holds under params.name.
template <auto member>
Answer append_collection_text(const json& params, Backend& backend, std::string& out) {
  // Held in a local until append_named has copied the entry, because the pointer that the lambda
  // returns leads into the map reached through it.
  auto texts = backend.collections.texts();
  const auto& by_name = (*texts).*member;
  return append_named(
      params, out,
      [&](std::string_view name) {
        auto found = by_name.find(name);
        return found == by_name.end() ? nullptr : &found->second;
      },
      "Collection");
}

// Result of collections.exportToDir: what exporting every held collection
// from `source` into `destination` would write. Nothing touches the disk.
void append_export(const CollectionStore::Texts& texts, std::string_view destination, std::string_view source,
                   std::string& out) {
  // export_head is JSON text that breaks off where the destination value belongs, so the pieces
  // must follow in this order. Both strings go through dump() to be quoted and escaped. With
  // export_files at 12 the text ends in "totalFiles":12}.
  out += texts.export_head;
  out += json(destination).dump();
  out += ",\"errors\":[],\"source\":";
  out += json(source).dump();
  out += ",\"totalFiles\":";
  out += std::to_string(texts.export_files);
  out += '}';
}

Answer collections_export_to_dir(const json& params, Backend& backend, std::string& out) {
  // pull and reset are checked for their type, but their values are not read in this function.
  auto checked = check_members(params, {{"destination", Kind::string},
                                        {"gitUrl", Kind::string},
                                        {"path", Kind::string},
                                        {"pull", Kind::boolean},
                                        {"reset", Kind::boolean}});
  if (!checked) return checked;
  std::string_view destination = text_of(params, "destination");
  if (destination.empty()) return invalid_params("destination is required");
  auto source = one_source(params);
  if (!source) return unexpected(source.error());
  append_export(*backend.collections.texts(), destination, source->git_url.empty() ? source->path : source->git_url,
                out);
  return {};
}

Answer list_namespaces(const json&, Backend& backend, std::string& out) {
  // The temporary shared_ptr lives until the end of the statement, so the text outlasts the copy
  // even if the service swaps in a new one meanwhile.
  out += *backend.imports.namespaces();
  return {};
}

Answer import_start(const json& params, Backend& backend, std::string& out) {
  if (auto checked = check_members(params, {{"request", Kind::object}}); !checked) return checked;
  // This check must come before the lookup below: operator[] on a const json requires the key to
  // exist.
  if (!params.contains("request")) return invalid_params("request is required");
  const json& request = params["request"];
  // pull, reset and push_ai are checked for their type and then left alone, as start takes just
  // the name and the URL.
  auto checked = check_members(request, {{"source_type", Kind::string},
                                         {"git_url", Kind::string},
                                         {"namespace", Kind::string},
                                         {"pull", Kind::boolean},
                                         {"reset", Kind::boolean},
                                         {"push_ai", Kind::boolean}});
  if (!checked) return checked;
  if (text_of(request, "source_type") != "git") return invalid_params("source_type must be \"git\"");
  std::string_view git_url = text_of(request, "git_url");
  if (git_url.empty()) return invalid_params("git_url is required");
  std::string_view name = text_of(request, "namespace");
  if (name.empty()) return invalid_params("namespace is required");
  backend.imports.start(name, git_url, out);
  return {};
}

// The size must match the number of rows: too many fail to compile, while too few leave a slot
// with an empty name and a null method.
constexpr std::array<NamedMethod, 10> kMethods{{
    {"server.health", server_health},
    {"rpc.discover", rpc_discover},
    {"libraries.list", libraries_list},
    {"libraries.get", libraries_get},
    {"collections.list", collections_list},
    {"collections.get", append_collection_text<&CollectionStore::Texts::details>},
    {"collections.getPages", append_collection_text<&CollectionStore::Texts::pages>},
    {"collections.exportToDir", collections_export_to_dir},
    {"importservice.list_namespaces", list_namespaces},
    {"importservice.start", import_start},
}};

}  // namespace

// Walks the tables in the order given, comparing names exactly, so a name present in two of them
// would resolve to the earlier one.
Method find_method(std::string_view name) {
  for (std::span<const NamedMethod> table : {std::span<const NamedMethod>(kMethods), operation_methods(),
                                             collection_content_methods(), book_methods(), book_operation_methods()}) {
    for (const auto& [known, method] : table) {
      if (known == name) return method;
    }
  }
  return nullptr;
}

}  // namespace vorn::standin
