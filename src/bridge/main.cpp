// vorn_books_bridge: the panel's pages on a loopback TCP port, for the one
// who started it only.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "bridge/answers.hpp"
#include "bridge/options.hpp"
#include "bridge/relay.hpp"
#include "bridge/token.hpp"
#include "core/runtime.hpp"
#include "core/unix_listener.hpp"

namespace {

using namespace vorn;

// 127.0.0.1:PORT only: another address would open the panel beyond this
// machine. Reusing the address lets a restarted bridge take a port whose
// old connections are still closing; a port something listens on stays
// taken.
Expected<tcp_acceptor, Failure> listen_loopback(net::io_context& context, std::uint16_t port) {
  const net::ip::tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  tcp_acceptor acceptor(context);
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return unexpected(Failure{"cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message(), ec});
  return acceptor;
}

task<int> serve(const bridge::Options& options, Runtime& runtime) {
  net::signal_set stop(co_await net::this_coro::executor, SIGINT, SIGTERM);
  auto token = bridge::make_token();
  if (!token) {
    std::fprintf(stderr, "Error: %s\n", token.error().message.c_str());
    co_return 1;
  }
  auto& context = runtime.next_context();
  auto acceptor = listen_loopback(context, options.port);
  if (!acceptor) {
    std::fprintf(stderr, "Error: %s\n", acceptor.error().message.c_str());
    co_return 1;
  }
  auto state = std::make_shared<const bridge::BridgeState>(bridge::make_state(*token, options.port, options.socket));
  net::co_spawn(context,
                accept_loop(std::move(*acceptor), runtime,
                            [state](tcp_socket client) { bridge::start_relay(std::move(client), state); }),
                net::detached);
  // The one line that carries the token; nothing else ever prints or logs it.
  std::cout << bridge::open_line(options.port, *token) << std::endl;
  co_await stop.async_wait(net::as_tuple(use_task));
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output may be a pipe whose reader has gone: the line is lost,
  // the bridge goes on.
  std::signal(SIGPIPE, SIG_IGN);
  auto parsed = bridge::parse_options(argc, argv, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: failed building the Runtime: %s\n", error.what());
    return 1;
  }
  int status = runtime->block_on(serve(std::get<bridge::Options>(parsed), *runtime));
  runtime.reset();
  std::fflush(nullptr);
  return status;
}
