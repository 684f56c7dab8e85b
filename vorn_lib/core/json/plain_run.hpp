#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::json {

// Where the run of bytes that a JSON string holds as they are ends: the first
// quotation mark, reverse solidus or control character, sixteen bytes at a
// time where SSE2 is at hand (the stop found in the block by its bit), then
// eight at a time for the last bytes of the text. `high` turns non-zero when a byte
// passed over is above 0x7F, so that the caller learns whether the text is
// plain ASCII without a pass of its own.
inline const char* end_of_plain_run(const char* p, const char* end, std::uint64_t& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i is_control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes);
    __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), is_control);
    auto above = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (auto found = static_cast<unsigned>(_mm_movemask_epi8(stops)); found != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(found));
      high |= above & ((1u << at) - 1);
      return p + at;
    }
    high |= above;
    p += 16;
  }
#endif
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
