// bench_ceiling: a raw HTTP answering machine, the ceiling against which the
// panel and nginx are measured.
//
//   bench_ceiling --socket PATH --body-file FILE [--content-type TYPE] [--threads N]
//
// It parses nothing: every "\r\n\r\n" read on a connection is answered with
// one fixed 200 response carrying the file's bytes. One epoll loop per thread
// (default: one per processor available) and one accepting thread, as the
// panel hands out its connections. Stops on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ceiling/server.hpp"
#include "common/unix_socket.hpp"
#include "core/processors.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Fixed-answer HTTP server on a Unix socket", "bench_ceiling"};
  std::string socket_path;
  std::string body_file;
  std::string content_type = "text/html; charset=utf-8";
  std::size_t threads = vorn::available_processors();
  app.add_option("--socket", socket_path, "Unix socket to listen on")->required();
  app.add_option("--body-file", body_file, "File whose bytes are the answer's body")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--content-type", content_type, "The answer's content-type")->capture_default_str();
  app.add_option("--threads", threads, "Threads")->check(CLI::Range(1, 1024))->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  std::ifstream in(body_file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  const std::string answer = "HTTP/1.1 200 OK\r\ncontent-type: " + content_type +
                             "\r\ncontent-length: " + std::to_string(body.str().size()) + "\r\n\r\n" + body.str();

  auto listener = vorn::bench::listen_unix(socket_path);
  if (!listener) {
    std::cerr << "bench_ceiling: " << listener.error().message << '\n';
    return 1;
  }
  // Blocked before the threads start, so only sigwait below sees the stop.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  vorn::bench::start_fixed_server(listener->get(), answer, threads);
  int signal = 0;
  sigwait(&stop, &signal);
  // The serving threads never return; leave without running destructors under them.
  std::_Exit(0);
}
