// tanir_standin: a small service manager speaking tanir's JSON-RPC on a Unix
// socket, for running and testing vorn_books_ui without the real tanir.
#include <sys/un.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "core/net.hpp"
#include "http_server.hpp"
#include "openrpc_client/socket_path.hpp"
#include "supervisor.hpp"

namespace {

using namespace vorn;

// Creates the directory and replaces a stale socket file; the error text on failure.
std::optional<std::string> listen_on(unix_stream::acceptor& acceptor, const std::string& path) {
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return "path too long for a Unix socket";
  std::error_code fs_error;
  auto directory = std::filesystem::path(path).parent_path();
  if (!directory.empty()) std::filesystem::create_directories(directory, fs_error);
  std::filesystem::remove(path, fs_error);
  boost::system::error_code error;
  unix_stream::endpoint endpoint(path);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) return error.message();
  return std::nullopt;
}

// SIGINT or SIGTERM: stop every child, remove the socket, end the runtime.
net::awaitable<void> stop_on_signal(net::io_context& io, unix_stream::acceptor& acceptor,
                                    tanir_standin::Supervisor& supervisor, std::string path) {
  net::signal_set signals(io, SIGINT, SIGTERM);
  co_await signals.async_wait(net::as_tuple(net::use_awaitable));
  acceptor.close();
  co_await supervisor.stop_all();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  io.stop();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Stand-in for the tanir service manager", "tanir_standin"};
  std::optional<std::string> socket_option;
  app.add_option("--socket", socket_option, "Unix socket to listen on (default: where vorn_books_ui looks for tanir)");
  CLI11_PARSE(app, argc, argv);
  const std::string path = socket_option.value_or(tanir::service_manager_socket_path());

  net::io_context io(1);
  unix_stream::acceptor acceptor(io);
  if (auto problem = listen_on(acceptor, path)) {
    std::fprintf(stderr, "tanir_standin: cannot listen on %s: %s\n", path.c_str(), problem->c_str());
    return 1;
  }
  // Before any child can exist, so that no exit goes unnoticed.
  tanir_standin::Supervisor supervisor(io.get_executor());
  net::co_spawn(io, supervisor.reap_children(), net::detached);
  net::co_spawn(io, tanir_standin::accept_loop(acceptor, supervisor), net::detached);
  net::co_spawn(io, stop_on_signal(io, acceptor, supervisor, path), net::detached);
  std::printf("tanir_standin listening on %s\n", path.c_str());
  std::fflush(stdout);
  io.run();
  return 0;
}
