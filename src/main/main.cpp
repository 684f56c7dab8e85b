// vorn_books_ui: the Vorn Books administration panel and its life-cycle commands.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <variant>

#include "core/runtime.hpp"
#include "lifecycle/lifecycle.hpp"
#include "main/cli.hpp"
#include "main/logging.hpp"
#include "main/serve.hpp"

namespace {

using namespace vorn;

// Asks the kernel for the running program's path through /proc. readlink adds no terminating zero
// and cuts a long path silently, so a result that fills the whole buffer counts as cut and gives
// "unknown", as a failure does.
std::string executable_path() {
  char path[PATH_MAX];
  ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof path) return "unknown";
  return std::string(path, static_cast<std::size_t>(size));
}

// `settings` is taken by value and so lives in this coroutine's frame. Dispatch only refers to it,
// and both last until the awaited command has finished.
task<Outcome> run_command(const cli::Cli& parsed, lifecycle::LifecycleSettings settings, Runtime& runtime) {
  struct Dispatch {
    lifecycle::LifecycleSettings& settings;
    Runtime& runtime;
    task<Outcome> operator()(const cli::Run&) { return lifecycle::run(settings); }
    task<Outcome> operator()(const cli::Start&) { return lifecycle::start(settings); }
    task<Outcome> operator()(const cli::Stop&) { return lifecycle::stop(settings); }
    task<Outcome> operator()(const cli::Status&) { return lifecycle::status(settings); }
    task<Outcome> operator()(const cli::Logs& logs) { return lifecycle::logs(settings, logs.lines); }
    task<Outcome> operator()(const cli::Serve& serve) { return ui::serve(serve.args, runtime); }
  };
  Outcome outcome = co_await std::visit(Dispatch{settings, runtime}, parsed.command);
  co_return outcome;
}

task<int> dispatch(int argc, char** argv, Runtime& runtime) {
  logging::install();
  auto parsed = cli::parse_cli(argc, argv);
  // An int here means that parsing already settled the exit status, so no command runs and main
  // returns that number.
  if (const int* status = std::get_if<int>(&parsed)) co_return *status;
  lifecycle::LifecycleSettings settings{"vorn_books_ui", executable_path()};
  Outcome outcome = co_await run_command(std::get<cli::Cli>(parsed), std::move(settings), runtime);
  if (!outcome) {
    // The runtime is not shut down first: a failed command ends at once.
    std::cout.flush();
    std::cerr << "Error: " << outcome.error().message << '\n' << std::flush;
    // _Exit runs no destructors and need not flush stdio, so whatever is still buffered has to go
    // out first.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  co_return 0;
}

}  // namespace

// Given to the Runtime as its failure callback. It must not throw, hence a logging call that
// composes its record without allocating.
void report_escaped(const char* what) noexcept {
  logging::internal_failure("Internal failure on a worker, which goes on", what);
}

int main(int argc, char** argv) {
  // A log pipe whose reader is gone (a restarting supervisor, `| head`) must
  // not end the process: the write fails and the line is lost, nothing more.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>(available_processors(), report_escaped);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.what());
    return 1;
  }
  int status = runtime->block_on(dispatch(argc, argv, *runtime));
  // Destroyed before the flush, so that output buffered during the teardown is still written.
  runtime.reset();
  std::fflush(nullptr);
  return status;
}
