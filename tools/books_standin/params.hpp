#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "rpc_error.hpp"

namespace vorn::standin {

using Checked = Expected<void, RpcError>;

Unexpected<RpcError> invalid_params(const std::string& detail);

// Params must be named; each member listed that is present must have its kind.
Checked check_members(const nlohmann::json& params,
                      std::initializer_list<std::pair<const char*, nlohmann::json::value_t>> members);

// The member as text; empty when it is absent. Its kind has been checked.
std::string_view text_of(const nlohmann::json& params, const char* key);

// The member as a flag; false when it is absent. Its kind has been checked.
bool flag_of(const nlohmann::json& params, const char* key);

// A string member that must be present and non-empty.
Checked required_text(const nlohmann::json& params, const char* key, std::string_view& value);

// String members that must all be present and non-empty, checked in the order given.
Checked required_texts(const nlohmann::json& params,
                       std::initializer_list<std::pair<const char*, std::string_view*>> members);

// Exactly one of the checked string members `gitUrl` and `path`.
struct Source {
  std::string_view git_url;
  std::string_view path;
};
RpcOutcome<Source> one_source(const nlohmann::json& params);

}  // namespace vorn::standin
