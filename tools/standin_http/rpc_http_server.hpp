#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/body_buffer.hpp"
#include "core/net.hpp"

namespace vorn {

// Answers one JSON-RPC request body: `reply` is replaced by the reply text.
template <class F>
concept RpcAnswerer = requires(F& answer, std::string_view body, std::string& reply) {
  { answer(body, reply) } -> std::same_as<task<void>>;
};

namespace rpc_http_detail {

constexpr auto kTuple = net::as_tuple(use_task);
// Buffers grown by one large request are given back before the next one.
constexpr std::size_t kKeptCapacity = 64 * 1024;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// `POST /rpc` (a query plays no part) is the only route.
inline http::status route(const Request& request) {
  std::string_view target = request.target();
  if (target.substr(0, target.find('?')) != "/rpc") return http::status::not_found;
  return request.method() == http::verb::post ? http::status::ok : http::status::method_not_allowed;
}

inline bool expects_continue(const Request& request) {
  return beast::iequals(request[http::field::expect], "100-continue");
}

// Always HTTP/1.1; an HTTP/1.0 client keeps the connection only when told so.
inline void prepare(Response& response, http::status status, unsigned version, bool keep_alive) {
  response.result(status);
  response.version(11);
  if (status == http::status::ok) response.set(http::field::content_type, "application/json");
  if (status == http::status::method_not_allowed) response.set(http::field::allow, "POST");
  if (!keep_alive) {
    response.set(http::field::connection, "close");
  } else if (version < 11) {
    response.set(http::field::connection, "keep-alive");
  }
  response.prepare_payload();
}

inline void trim(std::string& text) {
  if (text.capacity() > kKeptCapacity) std::string().swap(text);
}

}  // namespace rpc_http_detail

// Serves JSON-RPC over HTTP/1 on one connection until the client closes it or
// asks to: `POST /rpc` with a body of at most `body_limit` bytes, answered by
// `answer`; one request after another (keep-alive), `Expect: 100-continue`
// honoured. Other paths get 404, other methods 405, a larger body 413 and the
// end of the connection. The peer's stand-ins are built on this.
template <class Socket, RpcAnswerer Answer>
task<void> serve_rpc_http(Socket socket, std::size_t body_limit, Answer answer) {
  using namespace rpc_http_detail;
  beast::flat_buffer buffer;
  std::string reply;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(body_limit);
    Response response;
    auto [read_error, header_bytes] = co_await http::async_read_header(socket, buffer, parser, kTuple);
    if (read_error == http::error::body_limit) {
      prepare(response, http::status::payload_too_large, 11, false);
      co_await http::async_write(socket, response, kTuple);
      co_return;
    }
    if (read_error) co_return;

    const Request& request = parser.get();
    http::status status = route(request);
    bool keep_alive = request.keep_alive();
    bool body_sent = true;
    if (expects_continue(request)) {
      // The client holds the body back until it hears from us.
      if (status == http::status::ok) {
        co_await net::async_write(socket, net::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), kTuple);
      } else {
        body_sent = keep_alive = false;
      }
    }
    // Even a refused request's body is read, so the connection can go on.
    if (body_sent) {
      if (auto length = parser.content_length()) make_room_for_body(buffer, *length);
      auto [body_error, body_bytes] = co_await http::async_read(socket, buffer, parser, kTuple);
      if (body_error == http::error::body_limit) {
        status = http::status::payload_too_large;
        keep_alive = false;
      } else if (body_error) {
        co_return;
      }
    }
    reply.clear();
    if (status == http::status::ok) co_await answer(parser.get().body(), reply);
    response.body() = std::move(reply);
    prepare(response, status, request.version(), keep_alive);
    auto [write_error, written] = co_await http::async_write(socket, response, kTuple);
    if (write_error || !keep_alive) break;

    reply = std::move(response.body());
    if (buffer.size() == 0 && buffer.capacity() > kKeptCapacity) buffer = beast::flat_buffer();
    trim(reply);
  }
  beast::error_code ignored;
  socket.shutdown(Socket::shutdown_send, ignored);
}

}  // namespace vorn
