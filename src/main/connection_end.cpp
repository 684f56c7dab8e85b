/*
 * Decides how a connection ends once a request cannot be read: which answer the client still gets,
 * if any, and how to close without losing it. Both refusal functions sort the error by category
 * first, so a socket failure yields no answer. linger_close() has to come after the last write,
 * since it shuts down sending.
 */
#include "main/connection_end.hpp"

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/limits.hpp"

namespace vorn::ui {

namespace {

using namespace net::experimental::awaitable_operators;
constexpr auto use_tuple = net::as_tuple(use_task);

// The parser's errors, not the socket's.
bool is_http_error(beast::error_code ec) {
  // Any http::error value would do here, as only its category is compared.
  return ec.category() == beast::http::make_error_code(http::error::bad_method).category();
}

Response bare(http::status status) {
  Response response;
  response.status = status;
  return response;
}

}  // namespace

std::optional<Response> head_refusal(beast::error_code ec) {
  if (!is_http_error(ec)) return std::nullopt;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  return bare(ec == http::error::header_limit ? http::status::request_header_fields_too_large
                                              : http::status::bad_request);
}

std::optional<Response> body_refusal(beast::error_code ec) {
  if (!is_http_error(ec)) return std::nullopt;
  if (ec == http::error::body_limit) return body_too_large();
  return text_response(http::status::bad_request, "Failed to buffer the request body: " + ec.message());
}

task<void> linger_close(ClientSocket& socket) {
  beast::error_code ignored;
  socket.shutdown(ClientSocket::shutdown_send, ignored);
  net::steady_timer limit(socket.get_executor(), linger_time);
  auto drain = [&socket]() -> task<void> {
    std::array<char, 16384> sink;
    // The total is tested between reads, so it can pass linger_bytes by less than one buffer.
    for (std::size_t total = 0; total < linger_bytes;) {
      auto [ec, n] = co_await socket.async_read_some(net::buffer(sink), use_tuple);
      if (ec) co_return;
      total += n;
    }
  };
  // Whichever side ends first cancels the other. Errors arrive as tuple values, so a failed read
  // ends the drain without an exception.
  co_await (drain() || limit.async_wait(use_tuple));
}

}  // namespace vorn::ui
