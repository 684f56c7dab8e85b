#include "main/http_date.hpp"

#include <ctime>

namespace vorn::ui {

std::string_view date_line() {
  struct Cache {
    std::time_t second = -1;
    char text[64] = {};
    std::size_t size = 0;
  };
  thread_local Cache cache;
  std::time_t now = std::time(nullptr);
  if (now != cache.second) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    cache.size = std::strftime(cache.text, sizeof cache.text, "date: %a, %d %b %Y %H:%M:%S GMT\r\n", &utc);
    cache.second = now;
  }
  return {cache.text, cache.size};
}

}  // namespace vorn::ui
