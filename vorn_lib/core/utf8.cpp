#include "core/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn {

namespace {

// What stands at one position of a byte string: a well-formed sequence, or the
// longest start of one that breaks off (at least one byte). `truncated` means
// the input ended inside a sequence that was well-formed so far.
struct Sequence {
  std::size_t length;
  bool valid;
  bool truncated;
};

// The allowed range of the second byte for a lead byte, and how many
// continuation bytes the lead byte asks for (Unicode table 3-7).
struct Lead {
  std::uint8_t second_min;
  std::uint8_t second_max;
  std::size_t continuations;
};

bool lead_of(std::uint8_t byte, Lead& lead) {
  if (byte >= 0xC2 && byte <= 0xDF) lead = {0x80, 0xBF, 1};
  else if (byte == 0xE0) lead = {0xA0, 0xBF, 2};
  else if (byte == 0xED) lead = {0x80, 0x9F, 2};
  else if (byte >= 0xE1 && byte <= 0xEF) lead = {0x80, 0xBF, 2};
  else if (byte == 0xF0) lead = {0x90, 0xBF, 3};
  else if (byte >= 0xF1 && byte <= 0xF3) lead = {0x80, 0xBF, 3};
  else if (byte == 0xF4) lead = {0x80, 0x8F, 3};
  else return false;
  return true;
}

Sequence sequence_at(std::string_view bytes, std::size_t at) {
  auto byte = static_cast<std::uint8_t>(bytes[at]);
  if (byte < 0x80) return {1, true, false};
  Lead lead;
  if (!lead_of(byte, lead)) return {1, false, false};
  for (std::size_t k = 1; k <= lead.continuations; ++k) {
    if (at + k == bytes.size()) return {k, false, true};
    auto next = static_cast<std::uint8_t>(bytes[at + k]);
    bool fits = k == 1 ? next >= lead.second_min && next <= lead.second_max : next >= 0x80 && next <= 0xBF;
    if (!fits) return {k, false, false};
  }
  return {lead.continuations + 1, true, false};
}

// Index of the first byte that is not plain ASCII, sixteen bytes at a time
// where SSE2 is at hand, then eight.
std::size_t skip_ascii(std::string_view bytes, std::size_t at) {
#if defined(__SSE2__)
  while (at + 16 <= bytes.size()) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    if (_mm_movemask_epi8(chunk) != 0) break;
    at += 16;
  }
#endif
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  while (at + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if (word & high_bits) break;
    at += 8;
  }
  while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) < 0x80) ++at;
  return at;
}

}  // namespace

Outcome check_utf8(std::string_view bytes) {
  for (std::size_t at = skip_ascii(bytes, 0); at < bytes.size(); at = skip_ascii(bytes, at)) {
    Sequence sequence = sequence_at(bytes, at);
    if (sequence.truncated) return fail("incomplete utf-8 byte sequence from index " + std::to_string(at));
    if (!sequence.valid) {
      return fail("invalid utf-8 sequence of " + std::to_string(sequence.length) + " bytes from index " +
                  std::to_string(at));
    }
    at += sequence.length;
  }
  return {};
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t plain = skip_ascii(bytes, at);
    text.append(bytes.substr(at, plain - at));
    if ((at = plain) == bytes.size()) break;
    Sequence sequence = sequence_at(bytes, at);
    if (sequence.valid) text.append(bytes.substr(at, sequence.length));
    else text.append(replacement);
    at += sequence.length;
  }
  return text;
}

std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !check_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace vorn
