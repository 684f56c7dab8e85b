#pragma once

// The program's one JSON grammar: a single pass that checks a whole text
// (structure, escapes, UTF-8, nesting, numbers) and tells its events what it
// meets. Runs of plain bytes are found sixteen at a time and copied at once,
// in strings with escapes too. A string is decoded only where the events ask
// for its text; the proxy's events only look at where values stand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/failure.hpp"
#include "core/json/plain_run.hpp"
#include "core/limits.hpp"
#include "core/utf8.hpp"

namespace vorn::json {

// Events that do nothing, for a class of events to take those it ignores.
struct IgnoredEvents {
  void value_begin(const char*) {}
  void value_end(const char*) {}
  void begin_object() {}
  void end_object() {}
  void begin_array() {}
  void end_array() {}
  std::string* text_target() { return nullptr; }
  void key(std::string_view, bool) {}
  void string(std::string_view, bool) {}
  void escape(std::string_view) {}
  bool number(std::string_view) { return true; }
  void boolean(bool) {}
  void null() {}
  void space() {}
};

// What the scanner tells, in text order (all called; most may do nothing):
//   void value_begin(const char* at), value_end(const char* past): around every value
//   void begin_object(), end_object(), begin_array(), end_array()
//   std::string* text_target(): where the next key's or string's decoded text goes, or null
//   void key(std::string_view raw, bool escaped), string(std::string_view raw, bool escaped):
//     the bytes between the quotes, and whether they hold an escape
//   void escape(std::string_view raw): each escape as written (\n, \u00e9, a surrogate pair)
//   bool number(std::string_view token): false refuses the number (it overflows)
//   void boolean(bool), null()
//   void space(): whitespace between two tokens inside the value
template <class Events>
class JsonScanner {
 public:
  JsonScanner(std::string_view text, Events& events)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), events_(events) {}

  // Success when the text is one value with only whitespace around it.
  Outcome scan() {
    skip_space(false);
    if (value(0)) {
      skip_space(false);
      if (p_ == end_) return {};
      refuse("extra data after the value");
    }
    return fail(why_);
  }

 private:
  bool value(std::size_t depth) {
    if (p_ == end_) return refuse("the text ends where a value should be");
    events_.value_begin(p_);
    bool read = false;
    switch (*p_) {
      case '{': read = object(depth + 1); break;
      case '[': read = array(depth + 1); break;
      case '"': read = string(false); break;
      case 't': read = literal("true") && (events_.boolean(true), true); break;
      case 'f': read = literal("false") && (events_.boolean(false), true); break;
      case 'n': read = literal("null") && (events_.null(), true); break;
      default: read = number(); break;
    }
    if (read) events_.value_end(p_);
    return read;
  }

  bool object(std::size_t depth) {
    if (depth > max_json_depth) return too_deep();
    events_.begin_object();
    auto member = [&] {
      if (p_ == end_ || *p_ != '"') return refuse("expected a member name");
      if (!string(true)) return false;
      skip_space(true);
      if (!at(':')) return refuse("expected ':' after a member name");
      skip_space(true);
      return value(depth);
    };
    if (!elements('}', member)) return false;
    events_.end_object();
    return true;
  }

  bool array(std::size_t depth) {
    if (depth > max_json_depth) return too_deep();
    events_.begin_array();
    auto element = [&] { return value(depth); };
    if (!elements(']', element)) return false;
    events_.end_array();
    return true;
  }

  // From the opening bracket to `close`: elements separated by commas.
  template <class Element>
  bool elements(char close, Element& element) {
    ++p_;
    skip_space(true);
    if (at(close)) return true;
    for (;;) {
      if (!element()) return false;
      skip_space(true);
      if (at(close)) return true;
      if (!at(',')) return close == '}' ? refuse("expected ',' or '}'") : refuse("expected ',' or ']'");
      skip_space(true);
    }
  }

  // A string or member name from its opening quote, decoded into the events'
  // target as it is read, if they give one.
  bool string(bool is_key) {
    const char* start = ++p_;
    std::string* out = events_.text_target();
    std::uint64_t high = 0;
    bool escaped = false;
    for (;;) {
      const char* run = end_of_plain_run(p_, end_, high);
      if (out) out->append(p_, run);
      p_ = run;
      if (p_ == end_) return refuse_at("the text ends inside a string", start - 1);
      if (*p_ == '"') break;
      if (*p_ != '\\') return refuse("a control character in a string");
      if (!escape(out)) return false;
      escaped = true;
    }
    std::string_view raw(start, static_cast<std::size_t>(p_ - start));
    // Escapes write whole UTF-8 sequences and are ASCII themselves: the raw
    // bytes are UTF-8 exactly when the decoded text is.
    if (high != 0 && !check_utf8(raw)) return refuse_at("a string is not valid UTF-8", start - 1);
    ++p_;
    is_key ? events_.key(raw, escaped) : events_.string(raw, escaped);
    return true;
  }

  bool escape(std::string* out) {
    const char* start = p_;
    if (end_ - p_ < 2) return refuse("the text ends inside an escape");
    char decoded = 0;
    switch (p_[1]) {
      case '"':
      case '\\':
      case '/': decoded = p_[1]; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u':
        if (!unicode(out)) return false;
        events_.escape({start, static_cast<std::size_t>(p_ - start)});
        return true;
      default: return refuse("an invalid escape");
    }
    if (out) *out += decoded;
    p_ += 2;
    events_.escape({start, 2});
    return true;
  }

  // \uXXXX, a surrogate pair as two of them; a lone half is refused.
  bool unicode(std::string* out) {
    long unit = hex4(p_ + 2);
    if (unit < 0) return refuse("expected four hex digits after \\u");
    if (unit >= 0xDC00 && unit <= 0xDFFF) return refuse("a low surrogate without a high one");
    std::uint32_t code = static_cast<std::uint32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (end_ - p_ < 8 || p_[6] != '\\' || p_[7] != 'u') return refuse("a high surrogate without a low one");
      long low = hex4(p_ + 8);
      if (low < 0xDC00 || low > 0xDFFF) return refuse("a high surrogate without a low one");
      code = static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      p_ += 6;
    }
    p_ += 6;
    if (out) append_utf8(*out, code);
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
    auto continuation = [code](int shift) { return static_cast<char>(0x80 | ((code >> shift) & 0x3F)); };
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      const char bytes[] = {static_cast<char>(0xC0 | (code >> 6)), continuation(0)};
      out.append(bytes, sizeof bytes);
    } else if (code < 0x10000) {
      const char bytes[] = {static_cast<char>(0xE0 | (code >> 12)), continuation(6), continuation(0)};
      out.append(bytes, sizeof bytes);
    } else {
      const char bytes[] = {static_cast<char>(0xF0 | (code >> 18)), continuation(12), continuation(6), continuation(0)};
      out.append(bytes, sizeof bytes);
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, handed over as text. An
  // exponent beyond what an int holds is refused, whatever the digits before.
  bool number() {
    const char* start = p_;
    at('-');
    if (!at('0')) {
      if (p_ == end_ || *p_ < '1' || *p_ > '9') return refuse_at("expected a value", start);
      skip_digits();
    }
    if (at('.') && !digits()) return refuse("expected a digit after the decimal point");
    if (at('e') || at('E')) {
      if (!at('+')) at('-');
      const char* exponent = p_;
      if (!digits()) return refuse("expected a digit in the exponent");
      while (exponent != p_ - 1 && *exponent == '0') ++exponent;
      std::string_view digits(exponent, static_cast<std::size_t>(p_ - exponent));
      if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647")) {
        return refuse_at("exponent overflow", start);
      }
    }
    std::string_view token(start, static_cast<std::size_t>(p_ - start));
    if (!events_.number(token)) {
      why_ = "number overflow parsing '" + std::string(token) + "'";
      return false;
    }
    return true;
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
      return refuse("expected a value");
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

  void skip_space(bool inside) {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;  // compact text, the common case
    const char* start = p_;
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    if (inside && p_ != start) events_.space();
  }

  bool too_deep() {
    why_ = "recursion limit exceeded";
    return false;
  }

  bool refuse(std::string_view why) { return refuse_at(why, p_); }

  bool refuse_at(std::string_view why, const char* at) {
    why_.assign(why).append(" at byte ").append(std::to_string(at - begin_));
    return false;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Events& events_;
  std::string why_;
};

}  // namespace vorn::json
