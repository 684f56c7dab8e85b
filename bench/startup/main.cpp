// bench_startup: how long a server takes from its start to a socket that answers.
//
//   bench_startup --socket PATH [--runs N] [--cpus LIST] [--stop-signal INT|TERM|QUIT]
//                 [--timeout SECONDS] [--log FILE] -- COMMAND [ARGS...]
//
// Each run removes the socket file, starts the command (on the given
// processors), sends "GET /" to the socket every 50 microseconds until a 200
// answer arrives, then stops the server with the signal and waits for it.
// Prints {"runs_ms":[...]}; exits 1 when a server exits or stays silent.
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <thread>

#include "common/read_answer.hpp"
#include "common/unix_socket.hpp"
#include "startup/child.hpp"
#include "startup/cpu_list.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string socket_path;
  int runs = 1;
  std::string cpus;
  std::string stop_signal = "INT";
  double timeout = 5;
  std::string log_path = "/dev/null";
  std::vector<std::string> command;
};

bool answers(const std::string& socket_path) {
  auto fd = vorn::bench::connect_unix(socket_path);
  if (!fd) return false;
  // A server that accepts but never answers must not stall the measurement.
  timeval limit{2, 0};
  ::setsockopt(fd->get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (!vorn::bench::write_all(fd->get(), "GET / HTTP/1.1\r\nhost: localhost\r\nconnection: close\r\n\r\n"))
    return false;
  auto answer = vorn::bench::read_answer(fd->get());
  return answer && answer->status == 200;
}

// Milliseconds from start to the first answer, or a message.
vorn::Expected<double, vorn::Failure> measure_once(const Options& options, const std::optional<cpu_set_t>& cpus,
                                                   int signal) {
  ::unlink(options.socket_path.c_str());
  auto started = Clock::now();
  auto child = vorn::bench::Child::start(options.command, cpus, options.log_path);
  if (!child) return vorn::fail("cannot start " + options.command.front());
  auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeout));
  while (!answers(options.socket_path)) {
    if (child->exited()) return vorn::fail(options.command.front() + " exited before it answered");
    if (Clock::now() > deadline) {
      child->stop(SIGKILL);
      return vorn::fail(options.command.front() + " did not answer in time");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  child->stop(signal);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Time from a server's start to its first answer on a Unix socket", "bench_startup"};
  Options options;
  const std::map<std::string, int> signals{{"INT", SIGINT}, {"TERM", SIGTERM}, {"QUIT", SIGQUIT}};
  app.add_option("--socket", options.socket_path, "Unix socket the server listens on")->required();
  app.add_option("--runs", options.runs, "Starts to measure")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--cpus", options.cpus, "Processors for the server, as for taskset -c");
  app.add_option("--stop-signal", options.stop_signal, "Signal that stops the server")
      ->check(CLI::IsMember({"INT", "TERM", "QUIT"}))
      ->capture_default_str();
  app.add_option("--timeout", options.timeout, "Seconds to wait for an answer")->capture_default_str();
  app.add_option("--log", options.log_path, "File for the server's output")->capture_default_str();
  app.add_option("command", options.command, "Server command line (after --)")->required();
  CLI11_PARSE(app, argc, argv);

  std::optional<cpu_set_t> cpus;
  if (!options.cpus.empty() && !(cpus = vorn::bench::parse_cpu_list(options.cpus))) {
    std::cerr << "bench_startup: not a processor list: " << options.cpus << '\n';
    return 2;
  }
  std::string runs_ms;
  for (int run = 0; run < options.runs; ++run) {
    auto ms = measure_once(options, cpus, signals.at(options.stop_signal));
    if (!ms) {
      std::cerr << "bench_startup: " << ms.error().message << '\n';
      return 1;
    }
    runs_ms += (run ? "," : "") + std::to_string(*ms);
  }
  std::cout << "{\"runs_ms\":[" << runs_ms << "]}" << std::endl;
  return 0;
}
