#include "params.hpp"

#include "json_kind.hpp"

namespace vorn::standin {

using json = nlohmann::json;

Unexpected<RpcError> invalid_params(const std::string& detail) {
  return unexpected(RpcError{-32602, "Invalid params: " + detail});
}

Checked check_members(const json& params, std::initializer_list<std::pair<const char*, json::value_t>> members) {
  if (!params.is_object()) return invalid_params("params must be an object of named members");
  for (const auto& [key, kind] : members) {
    auto member = params.find(key);
    // Absent members pass, but one given as null fails unless null is the kind listed.
    if (member != params.end() && member->type() != kind) {
      return invalid_params(std::string(key) + " must be " + kind_name(kind));
    }
  }
  return {};
}

// The view points into params, which must outlive it.
std::string_view text_of(const json& params, const char* key) {
  auto member = params.find(key);
  return member == params.end() ? std::string_view{} : std::string_view(member->get_ref<const std::string&>());
}

bool flag_of(const json& params, const char* key) {
  auto member = params.find(key);
  return member != params.end() && member->get<bool>();
}

Checked required_text(const json& params, const char* key, std::string_view& value) {
  if (auto checked = check_members(params, {{key, json::value_t::string}}); !checked) return checked;
  value = text_of(params, key);
  if (value.empty()) return invalid_params(std::string(key) + " is required");
  return {};
}

Checked required_texts(const json& params, std::initializer_list<std::pair<const char*, std::string_view*>> members) {
  for (const auto& [key, value] : members) {
    if (auto checked = required_text(params, key, *value); !checked) return checked;
  }
  return {};
}

RpcOutcome<Source> one_source(const json& params) {
  // An empty string counts as not given, so an empty gitUrl beside a filled path is accepted.
  Source source{text_of(params, "gitUrl"), text_of(params, "path")};
  if (source.git_url.empty() && source.path.empty()) return invalid_params("a source is required, gitUrl or path");
  if (!source.git_url.empty() && !source.path.empty()) return invalid_params("give either gitUrl or path, not both");
  return source;
}

}  // namespace vorn::standin
