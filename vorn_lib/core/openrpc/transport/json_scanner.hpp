#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/openrpc/transport/openrpc_error.hpp"

namespace vorn::openrpc {

// Where the run of bytes that a JSON string holds as they are ends: the first
// quotation mark, reverse solidus or control character, eight bytes at a time.
inline const char* end_of_plain_run(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) | ((word - ones * 0x20) & ~word & highs)) break;
    p += 8;
  }
  while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

// A fast reader for well-formed JSON that feeds the same events as
// nlohmann's SAX parser. nlohmann's lexer copies a string byte by byte, which
// is most of the time a large call spends in the panel; this one copies runs.
// It accepts a subset of what nlohmann accepts, with the same values: on any
// doubt it gives up, and the caller asks nlohmann, which also words the error.
// The text must be valid UTF-8 already.
template <class Handler>
class JsonScanner {
 public:
  JsonScanner(std::string_view text, Handler& handler) : p_(text.data()), end_(text.data() + text.size()), h_(handler) {}

  // True when the whole text is one value, with only whitespace after it.
  bool scan() {
    if (!value()) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool value() {
    skip_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object();
      case '[': return array();
      case '"': {
        std::string text;
        return string(text) && h_.string(text);
      }
      case 't': return literal("true") && h_.boolean(true);
      case 'f': return literal("false") && h_.boolean(false);
      case 'n': return literal("null") && h_.null();
      default: return number();
    }
  }

  bool object() {
    ++p_;
    if (!h_.start_object(std::size_t(-1))) return false;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return h_.end_object();
    }
    for (;;) {
      skip_space();
      std::string name;
      if (p_ == end_ || *p_ != '"' || !string(name) || !h_.key(name)) return false;
      skip_space();
      if (p_ == end_ || *p_++ != ':' || !value()) return false;
      skip_space();
      if (p_ == end_) return false;
      char next = *p_++;
      if (next == '}') return h_.end_object();
      if (next != ',') return false;
    }
  }

  bool array() {
    ++p_;
    if (!h_.start_array(std::size_t(-1))) return false;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return h_.end_array();
    }
    for (;;) {
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return false;
      char next = *p_++;
      if (next == ']') return h_.end_array();
      if (next != ',') return false;
    }
  }

  // Copies runs of plain bytes at once; escapes other than \uXXXX outside
  // the surrogate range are left to nlohmann.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      p_ = end_of_plain_run(p_, end_);
      out.append(run, p_);
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_++ == '"') return true;
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (!unicode_escape(out)) return false;
          break;
        default: return false;
      }
    }
  }

  bool unicode_escape(std::string& out) {
    if (end_ - p_ < 4) return false;
    unsigned code = 0;
    auto [last, error] = std::from_chars(p_, p_ + 4, code, 16);
    if (error != std::errc() || last != p_ + 4 || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p_ += 4;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, read as nlohmann reads it:
  // integers that fit keep their digits, everything else is a finite double.
  bool number() {
    const char* start = p_;
    bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      digits();
    }
    std::string token(start, p_);
    if (integral) {
      if (negative) {
        std::int64_t value = 0;
        auto [last, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error == std::errc() && last == token.data() + token.size()) return h_.number_integer(value);
      } else {
        std::uint64_t value = 0;
        auto [last, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error == std::errc() && last == token.data() + token.size()) return h_.number_unsigned(value);
      }
    }
    char* last = nullptr;
    double value = std::strtod(token.c_str(), &last);
    if (last != token.c_str() + token.size() || !std::isfinite(value)) return false;
    return h_.number_float(value, token);
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  void digits() {
    while (p_ != end_ && digit(*p_)) ++p_;
  }

  const char* p_;
  const char* end_;
  Handler& h_;
};

}  // namespace vorn::openrpc
