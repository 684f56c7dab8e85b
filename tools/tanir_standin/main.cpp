// tanir_standin: a small service manager speaking tanir's JSON-RPC on a Unix
// socket, for running and testing vorn_books_ui without the real tanir.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "core/net.hpp"
#include "core/runtime.hpp"
#include "core/unix_listener.hpp"
#include "http_server.hpp"
#include "openrpc_client/socket_path.hpp"
#include "supervisor.hpp"

namespace {

using namespace vorn;

// Creates the directory and replaces a stale socket file, then listens.
Expected<unix_acceptor, Failure> listen_on(net::io_context& context, const std::string& path) {
  std::error_code fs_error;
  auto directory = std::filesystem::path(path).parent_path();
  if (!directory.empty()) std::filesystem::create_directories(directory, fs_error);
  std::filesystem::remove(path, fs_error);
  return bind_listener(context, path);
}

// Serves until SIGINT or SIGTERM; then stops taking connections, stops every
// child and removes the socket. 1 when the socket cannot be set up.
task<int> serve_until_signal(Runtime& runtime, tanir_standin::Supervisor& supervisor,
                             net::cancellation_signal& stop_accepting, const std::string& path) {
  auto& context = runtime.next_context();
  auto acceptor = listen_on(context, path);
  if (!acceptor) {
    std::fprintf(stderr, "tanir_standin: %s\n", acceptor.error().message.c_str());
    co_return 1;
  }
  net::signal_set signals(context, SIGINT, SIGTERM);
  net::co_spawn(context, tanir_standin::serve_rpc(std::move(*acceptor), runtime, supervisor),
                net::bind_cancellation_slot(stop_accepting.slot(), net::detached));
  std::printf("tanir_standin listening on %s\n", path.c_str());
  std::fflush(stdout);

  co_await signals.async_wait(net::as_tuple(use_task));
  stop_accepting.emit(net::cancellation_type::terminal);
  co_await supervisor.stop_all();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Stand-in for the tanir service manager", "tanir_standin"};
  std::optional<std::string> socket_option;
  app.add_option("--socket", socket_option, "Unix socket to listen on (default: where vorn_books_ui looks for tanir)");
  CLI11_PARSE(app, argc, argv);
  const std::string path = socket_option.value_or(tanir::service_manager_socket_path());

  // Signals the accept loop, so it must outlive the loop's last wait.
  net::cancellation_signal stop_accepting;
  // One worker: the supervisor and its children are single-threaded.
  auto runtime = Runtime::build(1);
  if (!runtime) {
    std::fprintf(stderr, "tanir_standin: %s\n", runtime.error().message.c_str());
    return 1;
  }
  // Outlives every task that may still refer to it, cut at the shutdown.
  // Reaping starts before any child can exist, so that no exit goes unnoticed.
  tanir_standin::Supervisor supervisor((*runtime)->next_context().get_executor());
  net::co_spawn((*runtime)->next_context(), supervisor.reap_children(), net::detached);
  int status = (*runtime)->block_on(serve_until_signal(**runtime, supervisor, stop_accepting, path));
  (*runtime)->shutdown();
  return status;
}
