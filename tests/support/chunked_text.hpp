#pragma once

// Parts of chunked bodies of exact sizes, for the bounds on what a parser
// holds until it is whole.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::testing {

// A chunk-size line of `size` bytes, its CRLF included: `digits`, then one
// extension.
inline std::string chunk_line(std::string_view digits, std::size_t size) {
  return std::string(digits) + ";" + std::string(size - digits.size() - 3, 'e') + "\r\n";
}

// A trailer section of `size` bytes: one field and the empty line.
inline std::string trailer_section(std::size_t size) { return "x-t: " + std::string(size - 9, 'v') + "\r\n\r\n"; }

}  // namespace vorn::testing
