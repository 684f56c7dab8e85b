// bench_latency: a closed-loop HTTP/1.1 load over a Unix socket.
//
//   bench_latency --socket PATH [-c CONNECTIONS] [-t THREADS] [-D SECONDS] [--warmup SECONDS]
//                 [--method M] [--path P] [-H "name: value"]... [--body-file FILE]
//
// Each connection sends the request, waits for the whole, well-framed answer
// and sends the next. Only 200 answers to requests sent after the warm-up and
// completed within the duration count. Prints one JSON line with requests,
// errors, req/s and p50/p99/p99.9/max latency in microseconds; exits 1 when a
// connection cannot be opened or nothing was answered.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <thread>

#include "common/request.hpp"
#include "core/processors.hpp"
#include "latency/load.hpp"
#include "latency/summary.hpp"

namespace {

struct Options {
  std::string socket_path;
  std::size_t connections = 1;
  std::size_t threads = 0;  // 0: one per connection, up to the processors available
  double seconds = 5;
  double warmup = 1;
  vorn::bench::RequestOptions request;
};

std::vector<vorn::bench::LoadResult> run_threads(const Options& options, const std::string& request) {
  using namespace vorn::bench;
  std::size_t threads = options.threads ? options.threads : vorn::available_processors();
  threads = std::clamp<std::size_t>(threads, 1, options.connections);
  auto start = Clock::now() + std::chrono::milliseconds(10);
  auto from = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.warmup));
  auto until = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  std::vector<LoadPlan> plans;
  for (std::size_t t = 0; t < threads; ++t) {
    std::size_t share = options.connections / threads + (t < options.connections % threads ? 1 : 0);
    plans.push_back({options.socket_path, request, share, from, until});
  }
  std::vector<LoadResult> results(threads);
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] { results[t] = run_load(plans[t]); });
    }
  }
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Closed-loop HTTP/1.1 latency client over a Unix socket", "bench_latency"};
  Options options;
  app.add_option("--socket", options.socket_path, "Unix socket of the server")->required();
  app.add_option("-c,--connections", options.connections, "Connections")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_option("-t,--threads", options.threads, "Threads (default: processors available)");
  app.add_option("-D,--duration", options.seconds, "Measured seconds")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--warmup", options.warmup, "Seconds before measuring")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  vorn::bench::add_request_options(app, options.request);
  CLI11_PARSE(app, argc, argv);

  auto request = vorn::bench::build_request(options.request);
  if (!request) {
    std::cerr << "bench_latency: " << request.error().message << '\n';
    return 1;
  }
  auto results = run_threads(options, *request);
  std::size_t answered = 0;
  for (const auto& result : results) {
    if (!result.failure.empty()) {
      std::cerr << "bench_latency: " << result.failure << '\n';
      return 1;
    }
    answered += result.latencies_ns.size();
  }
  std::puts(vorn::bench::summarize(results, options.connections, options.seconds).c_str());
  return answered > 0 ? 0 : 1;
}
