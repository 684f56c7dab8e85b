#pragma once

#include <ctime>
#include <string_view>

namespace vorn::ui {

// "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n": always this long.
inline constexpr std::size_t date_line_size = 37;

// The date line of `second`, written into `out`.
void format_date_line(std::time_t second, char (&out)[date_line_size + 1]);

struct DateLine {
  std::time_t second;
  std::string_view text;
};

// The date line of the current second. Formatted at most once a second per
// thread; the view stays valid until the next call on the same thread.
DateLine current_date_line();

}  // namespace vorn::ui
