#pragma once

#include <string_view>

namespace vorn {

// `text` without the spaces and tabs around it (HTTP's optional whitespace).
std::string_view trim_spaces(std::string_view text);

// The standard reason phrase of `code`, or "" for a code that has none
// (unassigned, or used by some servers only).
std::string_view reason_phrase(unsigned code);

}  // namespace vorn
