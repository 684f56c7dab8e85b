#pragma once

// Where the requests in a client's bytes begin and end, told without the
// server's parser: heads end at the first empty line, bodies are framed by
// one Content-Length or by a single `chunked` coding, and whatever leaves
// the end of a message in doubt (RFC 9112 section 6.3) ends the framing,
// since a server must refuse it and read nothing after it. What the framer
// calls plain, any HTTP/1.1 server takes.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::fuzz {

enum class Framed {
  whole,
  in_doubt,     // the message's end is in doubt: refused, nothing after it
  cut_in_head,  // the input ends inside the head
  cut_in_line,  // inside a chunk-size line or the trailer section
  cut_in_body,  // inside a body or a chunk's data
};

struct FramedRequest {
  Framed framed = Framed::whole;
  bool head_method = false;  // HEAD: its answer has no body
  bool http10 = false;
  bool plain_head = false;  // the head is whole and plain
  bool plain = false;       // so is the body, and the request is whole
};

namespace framer {

inline bool is_tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

inline bool all_of(std::string_view text, bool (*test)(char)) {
  for (char c : text)
    if (!test(c)) return false;
  return true;
}

inline bool is_token(std::string_view text) { return !text.empty() && all_of(text, is_tchar); }

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// No NUL, no CR but in CRLF, no LF but after CR: the lines of `text` end
// where every reader of HTTP sees them end.
inline bool lines_sound(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// Each element a token: the lists Connection takes.
inline bool is_token_list(std::string_view value) {
  for (;;) {
    auto comma = value.find(',');
    if (!is_token(trim(value.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// The one length a Content-Length list names, or -1; `plain` stays true
// only for a single number of a few digits.
inline std::int64_t content_length(std::string_view value, bool& plain) {
  std::int64_t length = -1;
  int elements = 0;
  for (;;) {
    auto comma = value.find(',');
    auto number = trim(value.substr(0, comma));
    if (number.empty() || number.size() > 15 || !all_of(number, [](char c) { return c >= '0' && c <= '9'; })) return -1;
    std::int64_t n = 0;
    for (char c : number) n = n * 10 + (c - '0');
    if (length >= 0 && n != length) return -1;
    length = n;
    ++elements;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  plain = plain && elements == 1;
  return length;
}

struct Head {
  bool sound = true;  // its lines and field names are what every reader agrees on
  bool plain = true;
  bool head_method = false;
  bool http10 = false;
  std::vector<std::string_view> codings;  // Transfer-Encoding fields
  std::vector<std::string_view> lengths;  // Content-Length fields
};

inline void read_request_line(std::string_view line, Head& head) {
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  std::string_view method = line.substr(0, first);
  std::string_view version = first == last ? std::string_view() : line.substr(last + 1);
  head.head_method = method == "HEAD";
  head.http10 = version == "HTTP/1.0";
  std::string_view target = first == last ? std::string_view() : line.substr(first + 1, last - first - 1);
  bool upper = !method.empty() && method.size() <= 20 && all_of(method, [](char c) { return c >= 'A' && c <= 'Z'; });
  bool path = !target.empty() && target[0] == '/' && all_of(target, [](char c) { return c > ' ' && c < 0x7f; });
  head.plain = head.plain && upper && path && (head.http10 || version == "HTTP/1.1");
}

inline bool value_chars_plain(std::string_view value) {
  return all_of(value, [](char c) { return c == '\t' || (c >= ' ' && c != 0x7f); });
}

// `lines` are the head's lines after the request line, each with its CRLF.
inline void read_fields(std::string_view lines, Head& head) {
  int hosts = 0;
  bool any_field = false;
  bool framing_field = false;  // the last one was Transfer-Encoding or Content-Length
  while (!lines.empty()) {
    auto end = lines.find("\r\n");
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end + 2);
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line continues the field before; it cannot begin one, and
      // one that adds to a framing field changes how the body is framed.
      head.plain = false;
      head.sound = head.sound && any_field && (!framing_field || trim(line).empty());
      continue;
    }
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    if (colon == std::string_view::npos || !is_token(name)) {
      head.sound = false;
      return;
    }
    std::string_view value = trim(line.substr(colon + 1));
    head.plain = head.plain && value_chars_plain(value);
    any_field = true;
    framing_field = iequals(name, "transfer-encoding") || iequals(name, "content-length");
    if (iequals(name, "transfer-encoding")) head.codings.push_back(value);
    if (iequals(name, "content-length")) head.lengths.push_back(value);
    if (iequals(name, "host")) ++hosts;
    if (iequals(name, "connection") || iequals(name, "proxy-connection")) {
      head.plain = head.plain && is_token_list(value);
    }
    if (iequals(name, "upgrade")) head.plain = false;
  }
  head.plain = head.plain && (head.http10 ? hosts <= 1 : hosts == 1);
}

inline Head read_head(std::string_view head_text) {
  Head head;
  head.sound = head.plain = lines_sound(head_text);
  if (!head.sound) return head;
  auto end = head_text.find("\r\n");
  read_request_line(head_text.substr(0, end), head);
  read_fields(head_text.substr(end + 2), head);
  head.plain = head.plain && head.sound && head_text.size() <= 60000;
  return head;
}

// `;name` or `;name=value` with tokens, any number of times.
inline bool plain_extensions(std::string_view ext) {
  while (!ext.empty()) {
    if (ext.front() != ';') return false;
    ext.remove_prefix(1);
    auto end = ext.find(';');
    std::string_view one = ext.substr(0, end);
    auto equals = one.find('=');
    if (!is_token(one.substr(0, equals))) return false;
    if (equals != std::string_view::npos && !is_token(one.substr(equals + 1))) return false;
    ext.remove_prefix(one.size());
  }
  return true;
}

class Framer {
 public:
  explicit Framer(std::string_view input) : rest_(input) {}

  std::vector<FramedRequest> requests() {
    std::vector<FramedRequest> found;
    for (;;) {
      int empty_lines = 0;
      for (; rest_.starts_with("\r\n"); ++empty_lines) rest_.remove_prefix(2);
      // A server need ignore only one empty line; it may take a second for
      // the start of a head, and refuse that once.
      if (rest_.empty() && empty_lines > 1) found.push_back({.framed = Framed::cut_in_head});
      if (rest_.empty()) return found;
      found.push_back(next(empty_lines));
      if (found.back().framed != Framed::whole) return found;
    }
  }

 private:
  FramedRequest next(int empty_lines) {
    FramedRequest request;
    auto end = rest_.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      request.framed = Framed::cut_in_head;
      return request;
    }
    Head head = read_head(rest_.substr(0, end + 2));
    rest_.remove_prefix(end + 4);
    request.head_method = head.head_method;
    request.http10 = head.http10;
    request.plain_head = head.plain && empty_lines <= 1;
    bool plain_body = true;
    request.framed = head.sound ? body(head, plain_body) : Framed::in_doubt;
    request.plain = request.plain_head && plain_body && request.framed == Framed::whole;
    return request;
  }

  Framed body(const Head& head, bool& plain) {
    if (!head.codings.empty()) {
      bool single = head.codings.size() == 1 && iequals(head.codings[0], "chunked");
      if (!single || !head.lengths.empty() || head.http10) return Framed::in_doubt;
      return chunked(plain);
    }
    std::int64_t length = -1;
    for (std::string_view value : head.lengths) {
      std::int64_t one = content_length(value, plain);
      if (one < 0 || (length >= 0 && one != length)) return Framed::in_doubt;
      length = one;
    }
    length = std::max<std::int64_t>(length, 0);
    plain = plain && head.lengths.size() <= 1;
    if (rest_.size() < static_cast<std::uint64_t>(length)) return Framed::cut_in_body;
    rest_.remove_prefix(static_cast<std::size_t>(length));
    return Framed::whole;
  }

  // One line without its CRLF, or false when the input ends first.
  bool take_line(std::string_view& line) {
    auto end = rest_.find("\r\n");
    if (end == std::string_view::npos) return false;
    line = rest_.substr(0, end);
    rest_.remove_prefix(end + 2);
    return true;
  }

  Framed chunked(bool& plain) {
    for (;;) {
      std::string_view line;
      if (!take_line(line)) return Framed::cut_in_line;
      if (!lines_sound(line)) return Framed::in_doubt;
      std::size_t digits = 0;
      std::uint64_t size = 0;
      for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
        if (size >> 56) return Framed::in_doubt;  // no reader takes a size this large
        size = size * 16 + static_cast<std::uint64_t>(hex_value(line[digits]));
      }
      if (digits == 0) return Framed::in_doubt;
      plain = plain && plain_extensions(line.substr(digits));
      if (size == 0) return trailers(plain);
      if (rest_.size() < size + 2) return Framed::cut_in_body;
      rest_.remove_prefix(static_cast<std::size_t>(size));
      if (!rest_.starts_with("\r\n")) return Framed::in_doubt;
      rest_.remove_prefix(2);
    }
  }

  Framed trailers(bool& plain) {
    for (;;) {
      std::string_view line;
      if (!take_line(line)) return Framed::cut_in_line;
      if (line.empty()) return Framed::whole;
      if (!lines_sound(line)) return Framed::in_doubt;
      plain = false;
    }
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
  }

  std::string_view rest_;
};

}  // namespace framer

inline std::vector<FramedRequest> frame_requests(std::string_view input) { return framer::Framer(input).requests(); }

}  // namespace vorn::fuzz
