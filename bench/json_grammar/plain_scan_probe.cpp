#include "plain_scan_probe.hpp"

#include <string_view>

#include "core/json/plain_run.hpp"

namespace vorn::bench {

std::size_t probe_plain_scan(const std::string& text) {
  constexpr std::string_view member = R"("text":")";
  auto at = text.find(member);
  if (at == text.npos) return 0;
  const char* start = text.data() + at + member.size();
  const char* end = text.data() + text.size();
  std::uint64_t high = 0;
  const char* p = start;
  // Over escapes too, as the search for the closing quote steps over them.
  while (p != end) {
    p = json::end_of_plain_run(p, end, high);
    if (p == end || *p == '"') break;
    p += *p == '\\' && end - p >= 2 ? 2 : 1;
  }
  return static_cast<std::size_t>(p - start) + (high != 0);
}

}  // namespace vorn::bench
