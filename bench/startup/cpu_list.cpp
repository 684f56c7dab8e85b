/*
 * Turns a comma-separated list of processor numbers and ranges into a CPU set, giving up at the
 * first item that is not valid.
 */
#include "startup/cpu_list.hpp"

#include <charconv>

namespace vorn::bench {

namespace {

bool parse_cpu(std::string_view text, int& cpu) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cpu);
  // Requiring the whole text refuses 3x, and the upper bound keeps CPU_SET within the set.
  return error == std::errc() && end == text.data() + text.size() && cpu >= 0 && cpu < CPU_SETSIZE;
}

}  // namespace

std::optional<cpu_set_t> parse_cpu_list(std::string_view text) {
  cpu_set_t set;
  CPU_ZERO(&set);
  while (!text.empty()) {
    std::string_view item = text.substr(0, text.find(','));
    // The extra one takes the comma, which the last item lacks: "0-5,8" leaves "8", then nothing.
    text.remove_prefix(std::min(text.size(), item.size() + 1));
    std::size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    if (!parse_cpu(item.substr(0, dash), first)) return std::nullopt;
    if (dash == std::string_view::npos) {
      last = first;
    } else if (!parse_cpu(item.substr(dash + 1), last) || last < first) {
      return std::nullopt;
    }
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
  }
  // An empty text skips the loop and is refused here.
  if (CPU_COUNT(&set) == 0) return std::nullopt;
  return set;
}

}  // namespace vorn::bench
