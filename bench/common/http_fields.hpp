#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace vorn::bench {

// Field names and tokens compare without regard to ASCII case.
inline bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The whole of text as a number; false when it is not one.
template <class T>
bool parse_number(std::string_view text, T& value, int base = 10) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && end != text.data();
}

}  // namespace vorn::bench
