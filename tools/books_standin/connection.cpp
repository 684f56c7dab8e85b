/*
 * Speaks HTTP over one client socket in a coroutine loop: the header is read and judged first, the
 * body follows into the same parser, answer_rpc fills the reply, and head and reply leave in one
 * write. The read buffer and both strings outlive a round, so their memory is reused. The loop
 * ends on a failed read or write, on an oversized body, or when the connection is not to be kept.
 */
#include "connection.hpp"

#include <array>
#include <string>
#include <string_view>

#include "rpc.hpp"

namespace vorn::standin {

namespace {

constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;
// Buffers grown by one large request are given back before the next one.
constexpr std::size_t kKeptCapacity = 64 * 1024;

// With as_tuple a failed await hands back its error code as a value instead of throwing.
constexpr auto kTuple = net::as_tuple(net::use_awaitable);

using Parser = http::request_parser<http::string_body>;

struct Status {
  unsigned code;
  std::string_view reason;
};

constexpr Status kOk{200, "OK"};
constexpr Status kNotFound{404, "Not Found"};
constexpr Status kNotAllowed{405, "Method Not Allowed"};
constexpr Status kTooLarge{413, "Payload Too Large"};

Status route(const http::request<http::string_body>& request) {
  // The query is cut off first: "/rpc?x=1" has its '?' at 4, leaving "/rpc"; without one, find
  // gives npos and the whole target is compared. The path is judged before the verb, so GET /other
  // gets 404, not 405.
  std::string_view target = request.target();
  if (target.substr(0, target.find('?')) != "/rpc") return kNotFound;
  return request.method() == http::verb::post ? kOk : kNotAllowed;
}

// Status line and headers; an HTTP/1.0 client keeps the connection only when told so.
void write_head(std::string& head, Status status, std::size_t length, unsigned version, bool keep_alive) {
  head.assign("HTTP/1.1 ");
  head += std::to_string(status.code);
  head += ' ';
  head += status.reason;
  head += "\r\n";
  if (status.code == kOk.code) head += "content-type: application/json\r\n";
  if (status.code == kNotAllowed.code) head += "allow: POST\r\n";
  head += "content-length: ";
  head += std::to_string(length);
  head += "\r\n";
  if (!keep_alive) {
    head += "connection: close\r\n";
  } else if (version < 11) {
    head += "connection: keep-alive\r\n";
  }
  head += "\r\n";
}

bool expects_continue(const http::request<http::string_body>& request) {
  return beast::iequals(request[http::field::expect], "100-continue");
}

void trim(std::string& text) {
  if (text.capacity() > kKeptCapacity) std::string().swap(text);
}

}  // namespace

net::awaitable<void> serve_connection(ClientSocket socket, Backend& backend) {
  beast::flat_buffer buffer;
  std::string head;
  std::string reply;
  for (;;) {
    Parser parser;
    parser.body_limit(kBodyLimit);
    auto [read_error, header_bytes] = co_await http::async_read_header(socket, buffer, parser, kTuple);
    // A Content-Length above the limit already fails here, before any body is read; the unread
    // body would be taken for the next request, so the connection ends.
    if (read_error == http::error::body_limit) {
      write_head(head, kTooLarge, 0, 11, false);
      co_await net::async_write(socket, net::buffer(head), kTuple);
      co_return;
    }
    if (read_error) co_return;

    const auto& request = parser.get();
    Status status = route(request);
    bool keep_alive = request.keep_alive();
    bool body_sent = true;
    if (expects_continue(request)) {
      // The client holds the body back until it hears from us.
      if (status.code == kOk.code) {
        co_await net::async_write(socket, net::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), kTuple);
      } else {
        // Having refused, we cannot tell whether the client will still send the body, so the next
        // bytes are ambiguous and the connection must close.
        body_sent = keep_alive = false;
      }
    }
    // Even a refused request's body is read, so the connection can go on.
    if (body_sent) {
      auto [body_error, body_bytes] = co_await http::async_read(socket, buffer, parser, kTuple);
      // A chunked body declares no length, so it meets the limit only while being read.
      if (body_error == http::error::body_limit) {
        status = kTooLarge;
        keep_alive = false;
      } else if (body_error) {
        co_return;
      }
    }
    reply.clear();
    if (status.code == kOk.code) answer_rpc(parser.get().body(), backend, reply);

    write_head(head, status, reply.size(), request.version(), keep_alive);
    std::array buffers{net::buffer(head), net::buffer(reply)};
    auto [write_error, written] = co_await net::async_write(socket, buffers, kTuple);
    if (write_error || !keep_alive) break;

    // Bytes left in the buffer belong to a pipelined next request and would be lost with it.
    if (buffer.size() == 0 && buffer.capacity() > kKeptCapacity) buffer = beast::flat_buffer();
    trim(reply);
  }
  beast::error_code ignored;
  socket.shutdown(unix_stream::socket::shutdown_send, ignored);
}

}  // namespace vorn::standin
