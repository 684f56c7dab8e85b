#pragma once

#include <string_view>

#include "core/json/json_text.hpp"

namespace vorn::bench {

// True for -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, the whole of `token`.
bool is_number_token(std::string_view token);

// A number token read as the program's reader reads it: integers that fit
// 64 bits keep their digits, everything else is the nearest double; false
// when the double overflows.
bool read_number_token(std::string_view token, json::Json& out);

}  // namespace vorn::bench
