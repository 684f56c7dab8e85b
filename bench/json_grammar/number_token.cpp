/*
 * Checks a token against JSON's number grammar and turns it into a value, in two separate steps.
 * The check moves one index through the text with helpers that advance it only on a match. The
 * read expects a token that has passed the check, tries a 64-bit integer first and falls back to a
 * double.
 */
#include "number_token.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vorn::bench {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Steps over digits; false when there was none.
bool digits(std::string_view text, std::size_t& at) {
  std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at != start;
}

bool has(std::string_view text, std::size_t& at, std::string_view any) {
  if (at == text.size() || any.find(text[at]) == any.npos) return false;
  ++at;
  return true;
}

template <class Integer>
bool read_integer(std::string_view token, json::Json& out) {
  Integer value = 0;
  if (std::from_chars(token.data(), token.data() + token.size(), value).ec != std::errc()) return false;
  out = value;
  return true;
}

}  // namespace

bool is_number_token(std::string_view token) {
  std::size_t at = 0;
  has(token, at, "-");
  // A leading zero stands alone: in 01 the 0 is taken here, the 1 then fits neither fraction nor
  // exponent, and the final length test refuses it.
  if (has(token, at, "0")) {
  } else if (at == token.size() || token[at] == '0' || !digits(token, at)) {
    return false;
  }
  if (has(token, at, ".") && !digits(token, at)) return false;
  if (has(token, at, "eE")) {
    has(token, at, "+-");
    if (!digits(token, at)) return false;
  }
  return at == token.size();
}

bool read_number_token(std::string_view token, json::Json& out) {
  if (token.find_first_of(".eE") == token.npos) {
    bool negative = token.front() == '-';
    if (negative ? read_integer<std::int64_t>(token, out) : read_integer<std::uint64_t>(token, out)) return true;
  }
  double value = 0;
  if (std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc()) {
    out = value;
    return true;
  }
  // from_chars reports very small and very large values alike as out of range. strtod tells them
  // apart: 1e-400 comes out finite and passes, 1e400 becomes infinity and is refused.
  value = std::strtod(std::string(token).c_str(), nullptr);
  out = value;
  return std::isfinite(value);
}

}  // namespace vorn::bench
