/*
 * Formats one reading of the system clock as UTC text, with the fraction and the Z appended after
 * what strftime wrote.
 */
#include "clock_text.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vorn::standin {

std::string rfc3339_now(bool milliseconds) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  if (milliseconds) {
    // The remainder is the part below one second: 1700000000007 gives 7, padded to .007Z.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  } else {
    std::snprintf(text + length, sizeof text - length, "Z");
  }
  return text;
}

}  // namespace vorn::standin
