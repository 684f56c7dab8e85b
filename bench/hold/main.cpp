// bench_hold: holds idle keep-alive connections open, to measure what a server
// spends on each.
//
//   bench_hold --socket PATH [-n CONNECTIONS] [--batch N] [request options]
//
// Opens the connections in batches, sends the request once on each and reads
// its whole 200 answer, then prints "ready N" and keeps them open until SIGINT
// or SIGTERM. Exits 1 when a connection cannot be opened or answered.
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "common/read_answer.hpp"
#include "common/request.hpp"
#include "common/unix_socket.hpp"

namespace {

using vorn::bench::Fd;

using vorn::fail;
using vorn::Outcome;

// Success when the answer is a well-framed 200 on a connection the server keeps.
Outcome check_answer(const Fd& fd) {
  auto answer = vorn::bench::read_answer(fd.get());
  if (!answer) return vorn::unexpected(std::move(answer).error());
  if (answer->status != 200) return fail("status " + std::to_string(answer->status));
  if (!answer->keep_alive) return fail("the server does not keep the connection");
  return {};
}

// Opens count connections after the ones already held.
Outcome open_batch(const std::string& socket_path, const std::string& request, std::size_t count,
                   std::vector<Fd>& held) {
  std::size_t first = held.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto fd = vorn::bench::connect_unix(socket_path);
    if (!fd) return vorn::unexpected(std::move(fd).error());
    if (!vorn::bench::write_all(fd->get(), request)) return fail("cannot send the request");
    held.push_back(std::move(*fd));
  }
  for (std::size_t i = first; i < held.size(); ++i) {
    if (auto answered = check_answer(held[i]); !answered)
      return fail("connection " + std::to_string(i) + ": " + answered.error().message);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Holds idle keep-alive connections to a Unix-socket HTTP server", "bench_hold"};
  std::string socket_path;
  std::size_t connections = 10000;
  std::size_t batch = 256;
  vorn::bench::RequestOptions request_options;
  app.add_option("--socket", socket_path, "Unix socket of the server")->required();
  app.add_option("-n,--connections", connections, "Connections to hold")->capture_default_str();
  app.add_option("--batch", batch, "Connections opened before their answers are read")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  vorn::bench::add_request_options(app, request_options);
  CLI11_PARSE(app, argc, argv);

  // Blocked before anything else, so a stop that comes early still waits its turn in sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto request = vorn::bench::build_request(request_options);
  if (!request) {
    std::cerr << "bench_hold: " << request.error().message << '\n';
    return 1;
  }
  std::vector<Fd> held;
  held.reserve(connections);
  while (held.size() < connections) {
    auto opened = open_batch(socket_path, *request, std::min(batch, connections - held.size()), held);
    if (!opened) {
      std::cerr << "bench_hold: " << opened.error().message << '\n';
      return 1;
    }
  }
  std::cout << "ready " << held.size() << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
