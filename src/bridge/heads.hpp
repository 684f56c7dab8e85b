#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net.hpp"

namespace vorn::bridge {

// A field of the head being parsed: views into the read buffer, valid only
// while the parser's one `put` that parses the whole head runs.
struct FieldView {
  http::field name;
  std::string_view name_text;
  std::string_view value;
};

// "Content-Security-Policy", "X-Frame-Options" and "Referrer-Policy" as the
// bridge adds them to every answer it gives or relays: no page of another
// site may frame the panel, and a token in an address never leaves in a
// Referer.
inline constexpr std::string_view guard_fields =
    "content-security-policy: frame-ancestors 'none'\r\n"
    "x-frame-options: DENY\r\n"
    "referrer-policy: no-referrer\r\n";

// The "connection: ...\r\n" line for an answer or a request of `version`
// (10 or 11) that keeps its connection or ends it, or nothing where the
// version's default already says so.
std::string_view connection_line(int version, bool keep_alive);

// What the bridge keeps of a request head, in strings of the connection
// that keep their room from request to request.
struct RequestHead {
  std::string forwarded;  // request line, the fields that go on, "host: localhost"; no connection line yet
  std::string target;
  std::string host;
  std::string cookies;  // every Cookie field's value, joined by "; "
  std::string authorization;
  http::verb method = http::verb::unknown;
  int version = 11;
  bool expect_continue = false;
  std::vector<FieldView> fields;  // the head being parsed
};

// A request head parser that writes the head to send to the panel while it
// reads the one the client sent. What goes on: the request line as it came,
// `host: localhost` in place of the client's Host (the panel answers /rpc
// for loopback names only), every field but the connection's own
// (Connection, the fields it names, Keep-Alive, Proxy-Connection, TE,
// Upgrade) and the bridge's credentials (Cookie, Authorization), which the
// panel never reads. The body's framing fields always go on.
//
// The body's bytes pass through `put` as they came (chunked stays chunked),
// so the relay sends exactly what the parser took. Heads that leave the end
// of the message in doubt fail as malformed, as the panel refuses them: any
// Transfer-Encoding but one single chunked, one beside a Content-Length, and
// a Host missing in HTTP/1.1 or given twice.
// A parser whose body callbacks take every byte and keep none: the relay
// sends on the bytes that `put` took, framing and all.
template <bool isRequest>
class PassingParser : public http::basic_parser<isRequest> {
 protected:
  void on_request_impl(http::verb, beast::string_view, beast::string_view, int, beast::error_code&) override {}
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view data, beast::error_code&) override { return data.size(); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view data, beast::error_code&) override {
    return data.size();
  }
  void on_finish_impl(beast::error_code&) override {}
};

class RequestReader final : public PassingParser<true> {
 public:
  explicit RequestReader(RequestHead& head);

 private:
  void on_request_impl(http::verb method, beast::string_view method_text, beast::string_view target, int version,
                       beast::error_code& ec) override;
  void on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                     beast::error_code& ec) override;
  void on_header_impl(beast::error_code& ec) override;

  RequestHead& head_;
  std::string_view method_text_;
  int host_fields_ = 0;
  int transfer_encodings_ = 0;
  bool only_chunked_ = false;
  bool has_content_length_ = false;
};

// What the bridge keeps of an answer head of the panel.
struct AnswerHead {
  std::string relayed;  // status line, the fields that go on, the guard fields; no connection line yet
  unsigned status = 0;
  std::vector<FieldView> fields;
};

// An answer head parser that writes the head to send to the client: the
// status line as it came, every field but the connection's own and the
// panel's X-Frame-Options and Referrer-Policy, then the guard fields. A
// Content-Security-Policy of the panel's goes on beside the bridge's, and
// browsers apply both. The body passes through `put` as it came.
class AnswerReader final : public PassingParser<false> {
 public:
  explicit AnswerReader(AnswerHead& head);

 private:
  void on_response_impl(int code, beast::string_view reason, int version, beast::error_code& ec) override;
  void on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                     beast::error_code& ec) override;
  void on_header_impl(beast::error_code& ec) override;

  AnswerHead& head_;
};

}  // namespace vorn::bridge
