#pragma once

#include <string_view>

#include "core/json/json_text.hpp"

namespace vorn::testing {

// The same text read by Boost.JSON's parser (128 levels, UTF-8 checked) into
// the program's tree builder: a second grammar to hold the program's one
// against. Its error texts are Boost's.
Expected<json::ParsedJson, Failure> parse_json_with_boost(std::string_view text);

}  // namespace vorn::testing
