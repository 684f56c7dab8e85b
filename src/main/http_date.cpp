/*
 * Formats the HTTP date line and keeps the latest one per thread, so threads share no cache and
 * need no lock.
 */
#include "main/http_date.hpp"

namespace vorn::ui {

void format_date_line(std::time_t second, char (&out)[date_line_size + 1]) {
  std::tm utc{};
  gmtime_r(&second, &utc);
  std::strftime(out, sizeof out, "date: %a, %d %b %Y %H:%M:%S GMT\r\n", &utc);
}

DateLine current_date_line() {
  struct Cache {
    std::time_t second = -1;
    char text[date_line_size + 1] = {};
  };
  thread_local Cache cache;
  std::time_t now = std::time(nullptr);
  // Any change of second formats anew, a clock set back included.
  if (now != cache.second) {
    format_date_line(now, cache.text);
    cache.second = now;
  }
  return {cache.second, {cache.text, date_line_size}};
}

}  // namespace vorn::ui
