// The HTTP/1.1 exchange of one call.
#include "core/openrpc/transport/transport.hpp"

#include <algorithm>
#include <cstdio>

namespace vorn::openrpc {

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

using Request = http::request<http::string_body>;

// Beast's table also names a few codes that only some servers use.
std::string_view reason_phrase(unsigned code) {
  auto status = http::int_to_status(code);
  bool nonstandard = status == http::status::connection_closed_without_response ||
                     status == http::status::client_closed_request ||
                     status == http::status::network_connect_timeout_error;
  if (status == http::status::unknown || nonstandard) return "<unknown status code>";
  return http::obsolete_reason(status);
}

// An origin-form target: a path that cannot break the request line.
bool is_origin_form(std::string_view target) {
  auto breaks_line = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
  return !target.empty() && target.front() == '/' && std::none_of(target.begin(), target.end(), breaks_line);
}

// Exactly these three headers go out, named in lower case.
RpcResult<Request> build_request(const std::string& target, std::string body) {
  if (!is_origin_form(target)) {
    return unexpected(OpenRpcError::transport("Failed to build request: invalid request target \"" +
                                              lossy_utf8(target) + "\""));
  }
  Request request{http::verb::post, target, 11};
  request.set("content-type", "application/json");
  request.set("host", "localhost");
  request.set("content-length", std::to_string(body.size()));
  request.body() = std::move(body);
  return request;
}

// An established connection broke. The line goes straight to stderr, outside
// the logger. A cancelled call has not broken anything and stays quiet.
OpenRpcError broken(std::string_view step, const beast::error_code& ec) {
  if (ec != net::error::operation_aborted) {
    std::string line = "OpenRPC transport: connection error: " + ec.message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return OpenRpcError::transport(std::string(step) + ec.message());
}

}  // namespace

net::awaitable<RpcResult<std::string>> http_post(std::string socket_path, std::string request_path,
                                                 std::string body) {
  auto stream = co_await open_stream(socket_path);
  if (!stream) co_return unexpected(std::move(stream.error()));
  unix_stream::socket socket = std::move(*stream);

  auto request = build_request(request_path, std::move(body));
  if (!request) co_return unexpected(std::move(request.error()));
  auto [write_error, written] = co_await http::async_write(socket, *request, use_tuple);
  if (write_error) co_return unexpected(broken("Request failed: ", write_error));

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);  // the servers' answers have no stated bound
  auto [head_error, head_size] = co_await http::async_read_header(socket, buffer, parser, use_tuple);
  if (head_error) co_return unexpected(broken("Request failed: ", head_error));
  auto [body_error, body_size] = co_await http::async_read(socket, buffer, parser, use_tuple);
  if (body_error) co_return unexpected(broken("Failed to read response body: ", body_error));

  auto response = parser.release();
  unsigned status = response.result_int();
  if (status < 200 || status > 299) {
    co_return unexpected(OpenRpcError::transport("HTTP " + std::to_string(status) + " " +
                                                 std::string(reason_phrase(status)) + " from " + request_path +
                                                 ": " + lossy_utf8(response.body())));
  }
  co_return std::move(response.body());
}

}  // namespace vorn::openrpc
