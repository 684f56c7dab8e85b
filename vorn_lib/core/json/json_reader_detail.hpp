#pragma once

#include <optional>
#include <string_view>

#include "core/json/json_text.hpp"

// The two readers behind parse_json, apart, so that tests can hold one
// against the other.
namespace vorn::json::detail {

// Boost.JSON's parser: the verdict and error text of record.
Expected<ParsedJson, Failure> parse_json_thoroughly(std::string_view text);

// The quick pass: nothing where it gives up.
std::optional<ParsedJson> parse_json_quickly(std::string_view text);

}  // namespace vorn::json::detail
