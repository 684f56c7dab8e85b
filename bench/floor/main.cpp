// bench_floor: the least a proxy with the panel's wire pattern towards the
// books server can cost, to put the panel's and nginx's /rpc figures in scale.
//
//   bench_floor --socket PATH --books-socket PATH [--threads N]
//
// Browsers' kept-alive HTTP/1.1 connections on PATH; requests framed by
// content-length (no chunked bodies, no 100-continue). Each POST /rpc: a probe
// connection to the books socket closed at once without a byte, then a fresh
// connection carrying the panel's request head and the browser's body as it
// came, its answer read by content-length, the connection closed, and a 200
// application/json reply with the answer's body bytes. No JSON is read. Other
// requests get 404, a failed call 502. One epoll loop per thread (default: one
// per processor available) and one accepting thread. Stops on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <iostream>

#include "common/serving.hpp"
#include "core/processors.hpp"
#include "core/unix_socket.hpp"
#include "floor/proxy.hpp"

int main(int argc, char** argv) {
  CLI::App app{"The panel's /rpc wire pattern as a bare epoll proxy", "bench_floor"};
  std::string socket_path;
  std::string books_socket;
  std::size_t threads = vorn::available_processors();
  app.add_option("--socket", socket_path, "Unix socket to listen on")->required();
  app.add_option("--books-socket", books_socket, "Unix socket of the books server")->required();
  app.add_option("--threads", threads, "Threads")->check(CLI::Range(1, 1024))->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  if (auto address = vorn::unix_address(books_socket); !address) {
    std::cerr << "bench_floor: " << books_socket << ": " << address.error().message() << '\n';
    return 2;
  }
  return vorn::bench::serve_until_stopped("bench_floor", socket_path, [&books_socket, threads](int listener) {
    vorn::bench::start_floor_proxy(listener, books_socket, threads);
  });
}
