// bench_ceiling: a raw HTTP answering machine, the ceiling against which the
// panel and nginx are measured.
//
//   bench_ceiling --socket PATH --body-file FILE [--content-type TYPE] [--threads N] [--accept-in-workers]
//
// It parses nothing: every "\r\n\r\n" read on a connection is answered with
// one fixed 200 response carrying the file's bytes. One epoll loop per thread
// (default: one per processor available) and one accepting thread, as the
// panel hands out its connections; with --accept-in-workers every loop accepts
// (a fixed-answer books server, which takes new connections all the time).
// Stops on SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ceiling/server.hpp"
#include "common/serving.hpp"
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
  bool accept_in_workers = false;
  app.add_flag("--accept-in-workers", accept_in_workers, "Every thread accepts, with no accepting thread");
  CLI11_PARSE(app, argc, argv);

  std::ifstream in(body_file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  const std::string answer = "HTTP/1.1 200 OK\r\ncontent-type: " + content_type +
                             "\r\ncontent-length: " + std::to_string(body.str().size()) + "\r\n\r\n" + body.str();

  return vorn::bench::serve_until_stopped("bench_ceiling", socket_path, [&](int listener) {
    vorn::bench::start_fixed_server(listener, answer, threads, accept_in_workers);
  });
}
