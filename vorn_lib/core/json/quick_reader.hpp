#pragma once

// The pass over JSON text that well-formed texts take. Runs of plain bytes
// are found sixteen at a time and copied at once, in strings with escapes too,
// where Boost.JSON 1.81 goes byte by byte to the end of the string once it
// has met one (5 ms for 2 MiB with an escape every KiB). It takes a text only
// when sure: on anything else, every error above all, it gives up, and the
// caller reads the text again with Boost's parser, whose verdict and error
// text stand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json/plain_run.hpp"
#include "core/utf8.hpp"

namespace vorn::json {

// Builder: the tree builder's events, plus string_value and key_value, which
// take a whole decoded string.
template <class Builder>
class QuickReader {
 public:
  QuickReader(std::string_view text, Builder& builder, std::size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), builder_(builder), max_depth_(max_depth) {}

  // True when the text was one value with only whitespace around it, built.
  bool read() {
    skip_space();
    if (!value(0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  bool value(std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        std::string text;
        return string(text) && builder_.string_value(std::move(text));
      }
      case 't': return literal("true") && builder_.on_bool(true, ec_);
      case 'f': return literal("false") && builder_.on_bool(false, ec_);
      case 'n': return literal("null") && builder_.on_null(ec_);
      default: return number();
    }
  }

  // Deep texts are left to the full parser, which words the refusal.
  bool object(std::size_t depth) {
    if (depth >= max_depth_ || !builder_.on_object_begin(ec_)) return false;
    auto member = [&] {
      std::string name;
      if (p_ == end_ || *p_ != '"' || !string(name) || !builder_.key_value(std::move(name))) return false;
      skip_space();
      if (!at(':')) return false;
      skip_space();
      return value(depth);
    };
    std::size_t size = 0;
    return elements('}', member, size) && builder_.on_object_end(size, ec_);
  }

  bool array(std::size_t depth) {
    if (depth >= max_depth_ || !builder_.on_array_begin(ec_)) return false;
    auto element = [&] { return value(depth); };
    std::size_t size = 0;
    return elements(']', element, size) && builder_.on_array_end(size, ec_);
  }

  // From the opening bracket to `close`: `element` read `size` times,
  // separated by commas.
  template <class Element>
  bool elements(char close, Element& element, std::size_t& size) {
    ++p_;
    skip_space();
    if (at(close)) return true;
    for (;;) {
      if (!element()) return false;
      ++size;
      skip_space();
      if (at(close)) return true;
      if (!at(',')) return false;
      skip_space();
    }
  }

  // A string from its opening quote. The closing quote is found first, so
  // that a string with escapes is decoded into memory reserved once.
  bool string(std::string& out) {
    const char* start = ++p_;
    const char* close = closing_quote(start);
    if (close == end_) return false;
    std::uint64_t high = 0;
    const char* run = end_of_plain_run(start, close, high);
    out.assign(start, run);
    if (run != close) {
      out.reserve(static_cast<std::size_t>(close - start));
      p_ = run;
      while (p_ != close) {
        if (*p_ != '\\' || !escape(out)) return false;  // a control character, or a bad escape
        run = end_of_plain_run(p_, close, high);
        out.append(p_, run);
        p_ = run;
      }
    }
    p_ = close + 1;
    // Escapes write whole UTF-8 sequences; only raw bytes above 0x7F can be
    // broken, and a sequence broken by an escape stays broken.
    return high == 0 || static_cast<bool>(check_utf8(out));
  }

  // The quotation mark that ends the string starting at `q`, or end_. An
  // escape is two bytes here; its decoding checks the rest.
  const char* closing_quote(const char* q) const {
    for (;;) {
      std::uint64_t ignored = 0;
      q = end_of_plain_run(q, end_, ignored);
      if (q == end_ || *q == '"') return q;
      if (*q == '\\') {
        if (end_ - q < 2) return end_;
        q += 2;
      } else {
        ++q;  // a control character: refused when the string is decoded
      }
    }
  }

  bool escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    char c = p_[1];
    switch (c) {
      case '"':
      case '\\':
      case '/': out += c; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': return unicode(out);
      default: return false;
    }
    p_ += 2;
    return true;
  }

  // \uXXXX, a surrogate pair as two of them; a lone half is refused.
  bool unicode(std::string& out) {
    long unit = hex4(p_ + 2);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    p_ += 6;
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(out, static_cast<std::uint32_t>(unit));
      return true;
    }
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    long low = hex4(p_ + 2);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    p_ += 6;
    append_utf8(out, static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
    return true;
  }

  long hex4(const char* at) const {
    if (end_ - at < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = at[i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  static void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, handed over as text.
  bool number() {
    const char* start = p_;
    at('-');
    if (at('0')) {
    } else if (p_ != end_ && *p_ >= '1' && *p_ <= '9') {
      skip_digits();
    } else {
      return false;
    }
    if (at('.') && !digits()) return false;
    if (at('e') || at('E')) {
      if (!at('+')) at('-');
      const char* exponent = p_;
      if (!digits()) return false;
      // Boost's parser refuses an exponent beyond INT_MAX, so one of more
      // than nine digits after its leading zeros is left to it.
      while (exponent != p_ && *exponent == '0') ++exponent;
      if (p_ - exponent > 9) return false;
    }
    return builder_.on_double(0, {start, static_cast<std::size_t>(p_ - start)}, ec_);
  }

  bool digits() {
    const char* start = p_;
    skip_digits();
    return p_ != start;
  }
  void skip_digits() {
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // Steps over `c` when it is next.
  bool at(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  const char* p_;
  const char* end_;
  Builder& builder_;
  std::size_t max_depth_;
  typename Builder::error_code ec_;
};

}  // namespace vorn::json
