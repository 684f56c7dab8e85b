#include "lifecycle/lifecycle.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "lifecycle/output.hpp"
#include "lifecycle/register_and_start.hpp"
#include "openrpc_client/service_manager_client.hpp"
#include "openrpc_client/socket_path.hpp"

namespace vorn::lifecycle {

namespace {

constexpr std::int64_t streamed_lines = 20;
constexpr auto pass_interval = std::chrono::seconds(2);

// Waits for Ctrl-C, asks tanir to stop the service and ends the process. The
// streaming loop is not told: it may be cut off in the middle of a pass.
task<void> stop_on_interrupt(std::unique_ptr<net::signal_set> interrupt, boost::system::error_code arm_error,
                             std::string service_name) {
  // Without a way to wait for Ctrl-C, stopping at once beats never stopping.
  // Later interrupts land in the same set and change nothing.
  if (!arm_error) co_await interrupt->async_wait(net::as_tuple(use_task));

  // Straight on the socket path: nobody is left to read a connect failure,
  // and the outcome of the stop would change nothing below.
  auto transport = co_await openrpc::OpenRpcTransport::connect(tanir::service_manager_socket_path());
  if (transport) (void)co_await tanir::ServiceManagerClient(std::move(*transport)).service_stop(service_name);

  constexpr std::string_view farewell = "\nStopped.\n";
  std::fwrite(farewell.data(), 1, farewell.size(), stdout);
  std::fflush(stdout);
  // The runtime's other threads are still running; exit without unwinding them.
  std::_Exit(0);
}

// One pass of the loop: whatever goes wrong is skipped, the next pass retries.
task<void> print_latest_logs(const std::string& service_name) {
  auto client = co_await tanir::connect_service_manager();
  if (!client) co_return;
  auto answer = co_await client->logs_get(service_name, streamed_lines);
  if (!answer) co_return;
  for (const auto& line : answer->logs) print_line(line);
}

}  // namespace

task<Outcome> run(LifecycleSettings settings) {
  if (auto started = co_await register_and_start(settings); !started) co_return started;
  print_line("Streaming logs (Ctrl-C to stop)...");

  // Armed here rather than in the task, so that a Ctrl-C right after the
  // banner already takes the stopping path.
  auto executor = co_await net::this_coro::executor;
  auto interrupt = std::make_unique<net::signal_set>(executor);
  boost::system::error_code arm_error;
  interrupt->add(SIGINT, arm_error);
  net::co_spawn(executor, stop_on_interrupt(std::move(interrupt), arm_error, settings.service_name), net::detached);

  // No memory of lines already shown: each pass prints the latest lines again.
  net::steady_timer pause(executor);
  for (;;) {
    co_await print_latest_logs(settings.service_name);
    pause.expires_after(pass_interval);
    co_await pause.async_wait(net::as_tuple(use_task));
  }
}

}  // namespace vorn::lifecycle
