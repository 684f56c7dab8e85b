/*
 * Looks for the blank line that ends a request's head, then splits the request line and walks the
 * fields, keeping nothing of them but the body's length. Nothing is copied: method and target are
 * views into the caller's buffer and hold only while its bytes stay put. On a malformed head some
 * members may already have been written.
 */
#include "floor/request_head.hpp"

#include "common/http_fields.hpp"
#include "core/http_text.hpp"

namespace vorn::bench {

namespace {

constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::string_view kCrlf = "\r\n";

bool read_request_line(std::string_view line, RequestHead& head) {
  std::size_t first = line.find(' ');
  std::size_t last = line.rfind(' ');
  // A single space leaves no target between method and version, so it is refused like a line with
  // none.
  if (first == std::string_view::npos || first == last || line.substr(last + 1, 7) != "HTTP/1.") return false;
  head.method = line.substr(0, first);
  head.target = line.substr(first + 1, last - first - 1);
  return true;
}

bool read_field(std::string_view line, RequestHead& head, bool& has_length) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  if (iequals(name, "transfer-encoding")) return false;
  if (!iequals(name, "content-length")) return true;
  if (has_length) return false;
  has_length = true;
  return parse_number(trim_spaces(line.substr(colon + 1)), head.content_length);
}

}  // namespace

HeadState parse_request_head(std::string_view buffer, RequestHead& head) {
  std::size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) return buffer.size() > kHeadLimit ? HeadState::malformed : HeadState::incomplete;
  std::size_t line_end = buffer.find(kCrlf);
  if (!read_request_line(buffer.substr(0, line_end), head)) return HeadState::malformed;
  head.content_length = 0;
  bool has_length = false;
  // The bound takes in the CRLF of the last field, so each find succeeds. For "GET /
  // HTTP/1.1\r\n\r\n" both line_end and end are 14, at starts at 16 and the loop is skipped.
  for (std::size_t at = line_end + kCrlf.size(); at < end + kCrlf.size();) {
    std::size_t next = buffer.find(kCrlf, at);
    if (!read_field(buffer.substr(at, next - at), head, has_length)) return HeadState::malformed;
    at = next + kCrlf.size();
  }
  head.size = end + 4;
  return HeadState::complete;
}

}  // namespace vorn::bench
