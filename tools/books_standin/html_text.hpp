#pragma once

#include <string>
#include <string_view>

namespace vorn::standin {

// Appends `text` with the five characters that HTML gives a meaning escaped,
// so it reads as text both between tags and inside a quoted attribute.
void append_escaped(std::string& out, std::string_view text);

}  // namespace vorn::standin
