#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/failure.hpp"

// The writer's form of values taken from their text, without reading them
// into a tree: what a proxy that passes values on writes where their bytes
// are not already that form.
namespace vorn::json {

// Whether an escape, as the scanner reports it (\n, \u00e9, a surrogate
// pair), is the one the writer writes for the character.
bool is_written_escape(std::string_view raw);

// A number token that the writer writes as it stands without reading it: an
// integer of fewer than 19 digits that is not -0.
bool is_plain_integer(std::string_view token);

// Appends what the writer writes for the number a token reads as; false when
// it overflows a double.
bool append_written_number(std::string& out, std::string_view token);

// Appends the text of a string whose bytes between the quotes are `raw`,
// escapes decoded. `raw` must stand between its quotes in a text the scanner
// accepted.
void append_decoded(std::string& out, std::string_view raw);

// A member name's first eight bytes as a number, the first the highest and
// zeros past its end: names whose numbers differ are in the order of their
// numbers, which spares most comparisons of bytes.
inline std::uint64_t name_prefix(std::string_view name) {
  std::uint64_t prefix = 0;
  if (name.size() >= sizeof prefix) {
    std::memcpy(&prefix, name.data(), sizeof prefix);
    return std::endian::native == std::endian::little ? __builtin_bswap64(prefix) : prefix;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    prefix |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
  }
  return prefix;
}

// The order of two names by their bytes (negative, zero, positive), with
// their prefixes.
inline int compare_names(std::string_view a, std::uint64_t a_prefix, std::string_view b, std::uint64_t b_prefix) {
  if (a_prefix != b_prefix) return a_prefix < b_prefix ? -1 : 1;
  return a.compare(b);
}

// Appends what the writer writes for the value of `text`, one JSON text,
// from its bytes in one scan: strings and numbers rewritten where their
// bytes differ, whitespace left out, the members of each object sorted by
// name, of repeated names the last kept. A text the scanner refuses leaves
// `out` unspecified.
Outcome append_in_written_form(std::string& out, std::string_view text);

class MemberSpans;

// Scans `text` for `spans` as its scan does, and appends to `out` what the
// writer writes for the value of the member `member` of them, in the same
// one pass: for a proxy that expects to rewrite that value. The span of that
// member does not tell whether its bytes are the writer's.
Outcome scan_writing_member(MemberSpans& spans, std::string_view text, std::size_t member, std::string& out);

}  // namespace vorn::json
