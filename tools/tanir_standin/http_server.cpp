#include "http_server.hpp"

#include "core/unix_listener.hpp"
#include "rpc_handler.hpp"
#include "standin_http/rpc_http_server.hpp"

namespace vorn::tanir_standin {

namespace {

constexpr std::size_t body_limit = 4 * 1024 * 1024;

}  // namespace

task<void> serve_rpc(unix_acceptor acceptor, Runtime& runtime, Supervisor& supervisor) {
  // The supervisor is held by reference and must outlive every connection.
  auto answer = [&supervisor](std::string_view body, std::string& reply) -> task<void> {
    reply = co_await handle_rpc(supervisor, body);
  };
  auto start = [answer](ClientSocket client) {
    // Taken before the client is moved into its coroutine.
    auto executor = client.get_executor();
    net::co_spawn(executor, serve_rpc_http(std::move(client), body_limit, answer), net::detached);
  };
  co_await accept_loop(std::move(acceptor), runtime, start);
}

}  // namespace vorn::tanir_standin
