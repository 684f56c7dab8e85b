#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net.hpp"

namespace vorn::ui {

// What a handler answers: status, the headers it sets, the body. The HTTP
// layer adds date, content-length and connection.
struct Response {
  http::status status = http::status::ok;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  Response& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

Response text_response(http::status status, std::string body);  // text/plain; charset=utf-8

// 413, for a body over the limit whether declared or found while reading.
Response body_too_large();

// Protocol version of the request, answered in kind.
enum class HttpVersion { v1_0, v1_1 };

// A response serialised once: everything but the status line's version, the
// date and the connection header is fixed bytes.
class PreparedResponse {
 public:
  explicit PreparedResponse(Response response);

  http::status status() const noexcept { return status_; }
  std::string_view fields() const noexcept { return fields_; }  // each "name: value\r\n"
  std::string_view body() const noexcept { return body_; }

 private:
  http::status status_;
  std::string fields_;
  std::string body_;
};

// "HTTP/1.1 200 OK\r\n" for every status the server sends, per version.
std::string_view status_line(http::status status, HttpVersion version);

// The "connection: ...\r\n" line the answer needs, given what the request asked
// for, or nothing where the version's default already says it.
std::string_view connection_line(HttpVersion version, bool keep_alive);

// Writes the whole head of a one-off response (status line to the blank line)
// into `out`, reusing its capacity.
void serialize_head(std::string& out, const Response& response, HttpVersion version, bool keep_alive);

}  // namespace vorn::ui
