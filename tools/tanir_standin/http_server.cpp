#include "http_server.hpp"

#include "rpc_handler.hpp"

namespace vorn::tanir_standin {

namespace {

constexpr std::size_t body_limit = 4 * 1024 * 1024;

http::response<http::string_body> refusal(http::status status, unsigned version) {
  http::response<http::string_body> response(status, version);
  if (status == http::status::method_not_allowed) response.set(http::field::allow, "POST");
  response.prepare_payload();
  return response;
}

net::awaitable<http::response<http::string_body>> answer(Supervisor& supervisor,
                                                         const http::request<http::string_body>& request) {
  if (request.target() != "/rpc") co_return refusal(http::status::not_found, request.version());
  if (request.method() != http::verb::post) co_return refusal(http::status::method_not_allowed, request.version());
  http::response<http::string_body> response(http::status::ok, request.version());
  response.set(http::field::content_type, "application/json");
  response.body() = co_await handle_rpc(supervisor, request.body());
  response.prepare_payload();
  co_return response;
}

// Probe connections close without a request; any read error ends the task.
net::awaitable<void> serve_connection(unix_stream::socket socket, Supervisor& supervisor) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(body_limit);
    auto [read_error, read_size] =
        co_await http::async_read(socket, buffer, parser, net::as_tuple(net::use_awaitable));
    if (read_error) co_return;
    const auto& request = parser.get();
    auto response = co_await answer(supervisor, request);
    response.keep_alive(request.keep_alive());
    auto [write_error, written] = co_await http::async_write(socket, response, net::as_tuple(net::use_awaitable));
    if (write_error || !response.keep_alive()) co_return;
  }
}

}  // namespace

net::awaitable<void> accept_loop(unix_stream::acceptor& acceptor, Supervisor& supervisor) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(net::as_tuple(net::use_awaitable));
    if (error == net::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error) continue;
    net::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), supervisor), net::detached);
  }
}

}  // namespace vorn::tanir_standin
