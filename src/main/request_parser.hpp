#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/body_buffer.hpp"
#include "core/chunk_lines.hpp"
#include "core/limits.hpp"
#include "core/net.hpp"
#include "core/unix_listener.hpp"

namespace vorn::ui {

// The parts of a request head that routing and the proxy look at. Owned by the
// connection and reused from request to request.
struct RequestHead {
  http::verb method = http::verb::unknown;
  std::string target;
  int version = 11;
  std::string content_type;
  std::string host;  // empty also when absent (HTTP/1.0)
  std::optional<std::uint64_t> content_length;
  bool expect_continue = false;  // only an HTTP/1.1 client may ask for 100 Continue
};

// An HTTP/1 request parser that keeps only what RequestHead holds, so parsing
// allocates nothing per request once the connection's strings have grown.
// The body goes to `collect_body`'s string, or is dropped.
//
// Heads that leave the end of the message in doubt fail as malformed: any
// Transfer-Encoding but one single chunked (Beast frames a list such as
// "chunked, chunked" by its Content-Length, where a proxy in front would read
// it chunked), a Transfer-Encoding beside a Content-Length, and a Host field
// missing in HTTP/1.1 or given twice.
class RequestParser final : public http::basic_parser<true> {
 public:
  explicit RequestParser(RequestHead& head);

  // From here on the body goes to `body`, reserved once to the declared
  // length (which the body limit bounds) instead of growing by doubling.
  void collect_body(std::string* body);

  // Whether `waiting`, what the parser has not taken, holds more than
  // max_request_head of a chunk-size line or of the trailer section.
  bool chunk_lines_over(std::string_view waiting) noexcept { return chunked() && lines_.over(waiting); }

 private:
  void on_request_impl(http::verb method, beast::string_view method_text, beast::string_view target, int version,
                       beast::error_code& ec) override;
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                     beast::error_code& ec) override;
  void on_header_impl(beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length, beast::error_code& ec) override;
  std::size_t on_body_impl(beast::string_view data, beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, beast::string_view, beast::error_code&) override { lines_.chunk(size); }
  std::size_t on_chunk_body_impl(std::uint64_t left, beast::string_view data, beast::error_code& ec) override;
  void on_finish_impl(beast::error_code&) override {}

  RequestHead& head_;
  std::string* body_ = nullptr;
  ChunkLines lines_{max_request_head};
  int host_fields_ = 0;
  int transfer_encodings_ = 0;
  bool only_chunked_ = false;
  bool has_content_length_ = false;
};

// Reads from `socket` through `buffer` until `parser` has a whole head, and
// refuses a head over max_request_head in total (Beast's header_limit bounds
// only what is not yet parsed, so a head sent in pieces would pass it).
// Empty lines before the request line are skipped (a stray CRLF after a
// body). end_of_stream when the client left before a byte of it.
task<beast::error_code> read_request_head(ClientSocket& socket, RequestBuffer& buffer, RequestParser& parser);

// Reads the rest of the message after its head. Beast buffers a chunk-size
// line or a trailer section until it is whole, with no bound of its own:
// either over max_request_head is buffer_overflow, whether it came in one
// read or in many. partial_message when the client stopped sending before
// the end.
task<beast::error_code> read_request_body(ClientSocket& socket, RequestBuffer& buffer, RequestParser& parser);

}  // namespace vorn::ui
