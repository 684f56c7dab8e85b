#include "main/serve.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/large_buffers.hpp"
#include "core/unix_listener.hpp"
#include "core/utf8.hpp"
#include "main/connection.hpp"
#include "main/logging.hpp"
#include "main/socket_paths.hpp"

namespace vorn::ui {

namespace {

// Failures here show up only as a failed bind, so they are dropped.
void prepare_socket_file(const UiSocketPath& socket) {
  std::error_code ignored;
  std::filesystem::create_directories(socket.directory, ignored);
  ::unlink(socket.path.c_str());
}

// Watched from the start of `serve`, so an interrupt that arrives while the
// socket is being prepared is not lost.
void watch_interrupt(net::signal_set& interrupt) {
  beast::error_code ec;
  interrupt.add(SIGINT, ec);
  if (ec) {
    std::fputs("Failed to listen for ctrl-c\n", stderr);
    std::abort();
  }
}

}  // namespace

net::awaitable<void> serve(cli::ServeArgs args, Runtime& runtime) {
  net::signal_set interrupt(co_await net::this_coro::executor);
  watch_interrupt(interrupt);
  keep_large_buffers();
  auto state = std::make_shared<const UiServerState>(
      UiServerState{args.socket.value_or(default_books_socket_path()), args.assets});
  auto router = build_router(state);
  UiSocketPath socket = ui_socket_path();
  prepare_socket_file(socket);

  auto& context = runtime.next_context();
  auto acceptor = bind_listener(context, socket.path);
  std::string shown_path = lossy_utf8(socket.path);
  if (acceptor) logging::info("Unix socket: " + shown_path);
  logging::info("");
  logging::info("Vorn Books UI v" VORN_VERSION);
  if (acceptor) logging::info("  Socket: " + shown_path);
  logging::info("");
  if (acceptor) {
    auto start = [router](ClientSocket client) {
      auto executor = client.get_executor();
      net::co_spawn(executor, serve_connection(std::move(client), router), net::detached);
    };
    net::co_spawn(context, accept_loop(std::move(*acceptor), runtime, start), net::detached);
  }
  logging::info("Listening on Unix socket only (no TCP)");

  co_await interrupt.async_wait(net::as_tuple(net::use_awaitable));
  logging::info("Shutting down");
}

}  // namespace vorn::ui
