/*
 * Works out where a response ends by parsing its head once, choosing a framing from the status and
 * headers, and then measuring the body. The caller passes the same buffer, grown, on each call,
 * because the state kept between calls is offsets into it. After the head, cursor_ marks the
 * body's start or, for chunked coding, the first chunk not yet passed. A body that runs to the
 * close is completed by finish, not by parse.
 */
#include "common/response_framer.hpp"

#include <algorithm>

#include "common/http_fields.hpp"

namespace vorn::bench {

namespace {

constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Matches anywhere in the value, so "gzip, chunked" is found to contain "chunked".
bool icontains(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (iequals(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

}  // namespace

ResponseFramer::State ResponseFramer::parse(std::string_view buffer) {
  if (!head_done_) {
    if (State head = parse_head(buffer); head != State::complete) return head;
  }
  switch (body_) {
    case Body::length:
      // With a body starting at 80 and a length of 20, this waits for 100 bytes; later bytes are
      // left out of size().
      if (buffer.size() < cursor_ + content_length_) return State::incomplete;
      end_ = cursor_ + content_length_;
      return State::complete;
    case Body::chunked: return parse_chunks(buffer);
    case Body::until_close: return State::incomplete;
  }
  return State::malformed;
}

ResponseFramer::State ResponseFramer::finish(std::string_view buffer) {
  // A close inside the head, or before a counted or chunked body is whole, means the response was
  // cut short.
  if (!head_done_ || body_ != Body::until_close) return State::malformed;
  end_ = buffer.size();
  return State::complete;
}

ResponseFramer::State ResponseFramer::parse_head(std::string_view buffer) {
  for (;;) {
    std::size_t end = buffer.find(kHeadEnd, std::max(cursor_, head_start_));
    if (end == std::string_view::npos) {
      if (buffer.size() - head_start_ > kHeadLimit) return State::malformed;
      // The four-byte terminator may be split between reads, so the last three bytes are searched
      // again: with 100 bytes held, the next search starts at 97. The outer max keeps it from
      // going back into a skipped interim answer.
      cursor_ = std::max(head_start_, buffer.size() < 3 ? 0 : buffer.size() - 3);
      return State::incomplete;
    }
    // Includes the first CRLF of the terminator, so the last line ends like the others and the
    // searches for kCrlf below always find one.
    std::string_view head = buffer.substr(head_start_, end + kCrlf.size() - head_start_);
    std::size_t line_end = head.find(kCrlf);
    if (!read_status_line(head.substr(0, line_end))) return State::malformed;
    // Set afresh for each head, so that an interim answer's framing does not carry over to the
    // real one.
    body_ = Body::until_close;
    for (std::size_t at = line_end + kCrlf.size(); at < head.size();) {
      std::size_t next = head.find(kCrlf, at);
      std::string_view line = head.substr(at, next - at);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return State::malformed;
      if (!read_header(trim(line.substr(0, colon)), trim(line.substr(colon + 1)))) return State::malformed;
      at = next + kCrlf.size();
    }
    cursor_ = end + kHeadEnd.size();
    if (status_ >= 200) break;
    head_start_ = cursor_;  // an interim answer; the real one follows
  }
  // These statuses have no body, whatever length or coding their headers give.
  if (status_ == 204 || status_ == 304) {
    body_ = Body::length;
    content_length_ = 0;
  }
  head_done_ = true;
  return State::complete;
}

bool ResponseFramer::read_status_line(std::string_view line) {
  // "HTTP/1.x SSS reason"
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return false;
  // HTTP/1.0 closes by default and later minor versions stay open; a connection header can change
  // either.
  keep_alive_ = line[7] != '0';
  return parse_number(line.substr(9, 3), status_) && status_ >= 100 && status_ <= 999;
}

bool ResponseFramer::read_header(std::string_view name, std::string_view value) {
  if (iequals(name, "content-length")) {
    if (!parse_number(value, content_length_)) return false;
    // Chunked coding wins over a content-length, whichever header comes first.
    if (body_ != Body::chunked) body_ = Body::length;
  } else if (iequals(name, "transfer-encoding")) {
    if (icontains(value, "chunked")) body_ = Body::chunked;
  } else if (iequals(name, "connection")) {
    if (icontains(value, "close")) keep_alive_ = false;
    if (icontains(value, "keep-alive")) keep_alive_ = true;
  }
  return true;
}

// Moves cursor_ only past whole chunks, so a partial one is read again from its size line on the
// next call. For "5\r\nhello\r\n" at 100, data is 103 and cursor_ becomes 110.
ResponseFramer::State ResponseFramer::parse_chunks(std::string_view buffer) {
  for (;;) {
    std::size_t line_end = buffer.find(kCrlf, cursor_);
    if (line_end == std::string_view::npos) return State::incomplete;
    std::string_view line = buffer.substr(cursor_, line_end - cursor_);
    std::size_t size = 0;
    // The size is hexadecimal, and an extension after ';' is ignored.
    if (!parse_number(trim(line.substr(0, line.find(';'))), size, 16)) return State::malformed;
    std::size_t data = line_end + kCrlf.size();
    if (size == 0) {
      // Trailer lines, if any, end with an empty line.
      std::size_t trailer_end = buffer.substr(data, 2) == kCrlf ? data : buffer.find(kHeadEnd, data);
      if (trailer_end == std::string_view::npos || buffer.size() < trailer_end + kCrlf.size()) return State::incomplete;
      // Without trailers the empty line is just the CRLF at data; with them, the match also covers
      // the CRLF ending the last trailer line.
      end_ = trailer_end + (trailer_end == data ? kCrlf.size() : kHeadEnd.size());
      return State::complete;
    }
    if (buffer.size() < data + size + kCrlf.size()) return State::incomplete;
    if (buffer.substr(data + size, kCrlf.size()) != kCrlf) return State::malformed;
    cursor_ = data + size + kCrlf.size();
  }
}

}  // namespace vorn::bench
