#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/failure.hpp"

namespace vorn {

// Success for valid UTF-8; otherwise why not, naming the byte position of the
// first fault, e.g. "invalid utf-8 sequence of 1 bytes from index 3".
Outcome check_utf8(std::string_view bytes);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// An environment variable's value; one that is set but not valid UTF-8
// counts as unset.
std::optional<std::string> utf8_env(const char* name);

}  // namespace vorn
