#include "server.hpp"

#include <sys/un.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "core/large_buffers.hpp"
#include "core/runtime.hpp"
#include "core/unix_listener.hpp"
#include "rpc.hpp"
#include "standin_http/rpc_http_server.hpp"

namespace vorn::standin {

namespace {

namespace fs = std::filesystem;

// A socket file with no process behind it refuses the connection, which tells a stale one from a
// live one.
bool someone_listens(const std::string& path) {
  net::io_context context;
  unix_socket probe(context);
  beast::error_code error;
  probe.connect(unix_stream::endpoint(path), error);
  return !error;
}

// A socket left by an earlier run is replaced. A live one belongs to a running
// server, and any other file is not ours to delete.
Outcome clear_path(const std::string& path) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  // The link itself is examined, not its target, so a symbolic link to a socket is refused as not
  // being a socket.
  fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return {};
  if (!fs::is_socket(status)) return fail(path + " exists and is not a socket");
  if (someone_listens(path)) return fail("Another server is listening on " + path);
  if (!fs::remove(path, error)) return fail("Cannot remove the stale socket " + path + ": " + error.message());
  return {};
}

Expected<unix_acceptor, Failure> open_listener(net::io_context& context, const std::string& path) {
  // One byte of sun_path is kept for the closing null: with 108 bytes, as on Linux, the longest
  // path is 107.
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
    return fail("Socket path must be 1 to " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes: " + path);
  }
  if (auto cleared = clear_path(path); !cleared) return unexpected(cleared.error());
  return bind_listener(context, path);
}

// A request body larger than the biggest call the panel makes.
constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;

// Runs on the runtime until SIGINT or SIGTERM; 1 when the socket cannot be set up.
task<int> serve_until_signal(const Options& options, Backend& backend, Runtime& runtime, Failure& failure) {
  auto listener = open_listener(runtime.next_context(), options.socket_path);
  if (!listener) {
    failure = listener.error();
    co_return 1;
  }
  // Printed once the listener is open and flushed by endl, so whoever waits for this line can
  // connect.
  std::cout << "books_standin listening on " << options.socket_path << std::endl;
  net::signal_set signals(co_await net::this_coro::executor, SIGINT, SIGTERM);
  auto answer = [&backend](std::string_view body, std::string& reply) -> task<void> {
    answer_rpc(body, backend, reply);
    co_return;
  };
  auto start = [answer](ClientSocket client) {
    // The executor is taken first because the client is moved away in the next call.
    auto executor = client.get_executor();
    net::co_spawn(executor, serve_rpc_http(std::move(client), kBodyLimit, answer), net::detached);
  };
  net::co_spawn(listener->get_executor(), accept_loop(std::move(*listener), runtime, start, Placement::other_contexts),
                net::detached);
  // as_tuple delivers an error as a value instead of throwing it, so the wait ends normally either
  // way.
  co_await signals.async_wait(net::as_tuple(use_task));
  co_return 0;
}

}  // namespace

Outcome serve(const Options& options, Backend& backend) {
  keep_large_buffers();
  auto runtime = Runtime::build(options.threads);
  if (!runtime) return unexpected(runtime.error());
  // Filled through a reference by the coroutine, whose own result is just the status; block_on
  // keeps this frame alive meanwhile.
  Failure failure;
  int status = (*runtime)->block_on(serve_until_signal(options, backend, **runtime, failure));
  (*runtime)->shutdown();
  if (status != 0) return unexpected(failure);
  return {};
}

}  // namespace vorn::standin
