#include "main/serve.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/large_buffers.hpp"
#include "core/socket_paths.hpp"
#include "core/unix_listener.hpp"
#include "core/unix_socket.hpp"
#include "core/utf8.hpp"
#include "main/connection.hpp"
#include "main/logging.hpp"

namespace vorn::ui {

namespace {

// A socket that something still answers on belongs to another panel that
// would go on running unreachable; a file nothing listens on (a killed
// panel's socket, anything else) is removed so that the bind can take the
// path. Failing to make the directory shows up as a failed bind.
Expected<unix_acceptor, Failure> take_socket(net::io_context& context, const UiSocketPath& socket) {
  std::error_code ignored;
  std::filesystem::create_directories(socket.directory, ignored);
  if (unix_socket_answers(socket.path)) return fail("another panel is serving on " + lossy_utf8(socket.path));
  ::unlink(socket.path.c_str());
  return bind_listener(context, socket.path);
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

task<Outcome> serve(cli::ServeArgs args, Runtime& runtime) {
  net::signal_set interrupt(co_await net::this_coro::executor);
  watch_interrupt(interrupt);
  keep_large_buffers();
  auto state = std::make_shared<const UiServerState>(
      UiServerState{args.socket.value_or(default_books_socket_path()), args.assets, std::move(args.allowed_hosts)});
  auto router = build_router(state);
  UiSocketPath socket = ui_socket_path();
  // A service manager restarts a panel that failed; one that served nothing
  // while it said it listened would look healthy.
  auto& context = runtime.next_context();
  auto acceptor = take_socket(context, socket);
  if (!acceptor) {
    logging::error(acceptor.error().message);
    co_return unexpected(std::move(acceptor).error());
  }
  std::string shown_path = lossy_utf8(socket.path);
  logging::info("Unix socket: " + shown_path);
  logging::info("");
  logging::info("Vorn Books UI v" VORN_VERSION);
  logging::info("  Socket: " + shown_path);
  logging::info("");
  auto start = [router](ClientSocket client) { start_connection(std::move(client), router); };
  net::co_spawn(context, accept_loop(std::move(*acceptor), runtime, start), net::detached);
  logging::info("Listening on Unix socket only (no TCP)");

  co_await interrupt.async_wait(net::as_tuple(use_task));
  logging::info("Shutting down");
  co_return Outcome{};
}

}  // namespace vorn::ui
