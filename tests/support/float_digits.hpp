#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vorn::testing {

// The fewest significant digits that read back to the same double, found the
// slow way, one precision after the other.
inline int fewest_digits(double value) {
  char text[40];
  for (int digits = 1; digits < 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    if (std::strtod(text, nullptr) == value) return digits;
  }
  return 17;
}

// The significant digits of a JSON number's text, leading and trailing zeros
// of its fixed form not counted.
inline int significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text.substr(0, text.find_first_of("eE"))) {
    if (c >= '0' && c <= '9') digits += c;
  }
  auto first = digits.find_first_not_of('0');
  return first == digits.npos ? 1 : static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

}  // namespace vorn::testing
