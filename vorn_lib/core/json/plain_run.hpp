#pragma once

#include <cstdint>
#include <cstring>

namespace vorn::json {

// Where the run of bytes that a JSON string holds as they are ends: the first
// quotation mark, reverse solidus or control character, eight bytes at a time.
// `high` collects the top bits of the bytes passed over, so that the caller
// learns whether the text is plain ASCII without a pass of its own.
inline const char* end_of_plain_run(const char* p, const char* end, std::uint64_t& high) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    std::uint64_t controls = (word - ones * 0x20) & ~word & highs;
    if (has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) | controls) break;
    high |= word & highs;
    p += 8;
  }
  for (; p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20; ++p) {
    high |= static_cast<unsigned char>(*p) & 0x80;
  }
  return p;
}

}  // namespace vorn::json
