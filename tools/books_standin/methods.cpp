#include "methods.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include "json_kind.hpp"

namespace vorn::standin {

namespace {

using json = nlohmann::json;
using Kind = json::value_t;

// One code for every name the data does not hold.
constexpr int kNotFound = -32004;

Unexpected<RpcError> invalid_params(const std::string& detail) {
  return unexpected(RpcError{-32602, "Invalid params: " + detail});
}

// Params must be named; each member listed that is present must have its kind.
Answer check_members(const json& params, std::initializer_list<std::pair<const char*, Kind>> members) {
  if (!params.is_object()) return invalid_params("params must be an object of named members");
  for (const auto& [key, kind] : members) {
    auto member = params.find(key);
    if (member != params.end() && member->type() != kind) {
      return invalid_params(std::string(key) + " must be " + kind_name(kind));
    }
  }
  return {};
}

// The member as text; empty when it is absent. Its kind has been checked.
std::string_view text_of(const json& params, const char* key) {
  auto member = params.find(key);
  return member == params.end() ? std::string_view{} : std::string_view(member->get_ref<const std::string&>());
}

Answer required_text(const json& params, const char* key, std::string_view& value) {
  if (auto checked = check_members(params, {{key, Kind::string}}); !checked) return checked;
  value = text_of(params, key);
  if (value.empty()) return invalid_params(std::string(key) + " is required");
  return {};
}

Answer server_health(const json&, Backend& backend, std::string& out) {
  backend.catalog.append_health(out);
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
  const std::string* entry = find(name);
  if (entry == nullptr) return unexpected(RpcError{kNotFound, std::string(kind) + " not found: " + std::string(name)});
  out += *entry;
  return {};
}

Answer libraries_get(const json& params, Backend& backend, std::string& out) {
  return append_named(
      params, out, [&](std::string_view name) { return backend.catalog.library(name); }, "Library");
}

Answer collections_list(const json&, Backend& backend, std::string& out) {
  out += backend.catalog.collections();
  return {};
}

Answer collections_get(const json& params, Backend& backend, std::string& out) {
  return append_named(
      params, out, [&](std::string_view name) { return backend.catalog.collection(name); }, "Collection");
}

Answer collections_export_to_dir(const json& params, Backend& backend, std::string& out) {
  auto checked = check_members(params, {{"destination", Kind::string},
                                        {"gitUrl", Kind::string},
                                        {"path", Kind::string},
                                        {"pull", Kind::boolean},
                                        {"reset", Kind::boolean}});
  if (!checked) return checked;
  std::string_view destination = text_of(params, "destination");
  if (destination.empty()) return invalid_params("destination is required");
  std::string_view git_url = text_of(params, "gitUrl");
  std::string_view path = text_of(params, "path");
  if (git_url.empty() && path.empty()) return invalid_params("a source is required, gitUrl or path");
  if (!git_url.empty() && !path.empty()) return invalid_params("give either gitUrl or path, not both");
  backend.catalog.append_export(destination, git_url.empty() ? path : git_url, out);
  return {};
}

Answer list_namespaces(const json&, Backend& backend, std::string& out) {
  out += *backend.imports.namespaces();
  return {};
}

Answer import_start(const json& params, Backend& backend, std::string& out) {
  if (auto checked = check_members(params, {{"request", Kind::object}}); !checked) return checked;
  if (!params.contains("request")) return invalid_params("request is required");
  const json& request = params["request"];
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

constexpr std::array<std::pair<std::string_view, Method>, 8> kMethods{{
    {"server.health", server_health},
    {"libraries.list", libraries_list},
    {"libraries.get", libraries_get},
    {"collections.list", collections_list},
    {"collections.get", collections_get},
    {"collections.exportToDir", collections_export_to_dir},
    {"importservice.list_namespaces", list_namespaces},
    {"importservice.start", import_start},
}};

}  // namespace

Method find_method(std::string_view name) {
  for (const auto& [known, method] : kMethods) {
    if (known == name) return method;
  }
  return nullptr;
}

}  // namespace vorn::standin
