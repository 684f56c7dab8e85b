#include "lifecycle/lifecycle.hpp"

#include "lifecycle/output.hpp"
#include "lifecycle/register_and_start.hpp"
#include "openrpc_client/service_manager_client.hpp"

namespace vorn::lifecycle {

using tanir::connect_service_manager;

task<Outcome> start(LifecycleSettings settings) { co_return co_await register_and_start(settings); }

task<Outcome> stop(LifecycleSettings settings) {
  auto client = co_await connect_service_manager();
  if (!client) co_return unexpected(std::move(client).error());
  // An answer that decodes is success; its `ok` is not looked at.
  if (auto stopped = co_await client->service_stop(settings.service_name); !stopped) {
    co_return fail("Failed to stop service: " + stopped.error().text());
  }
  print_line("Service '" + settings.service_name + "' stopped");
  co_return Outcome{};
}

task<Outcome> status(LifecycleSettings settings) {
  auto client = co_await connect_service_manager();
  if (!client) co_return unexpected(std::move(client).error());
  auto status = co_await client->service_status(settings.service_name);
  if (!status) co_return fail("Failed to get status: " + status.error().text());
  // Our own name, not the answer's `name`: that is what was asked about.
  print_line("Service: " + settings.service_name);
  print_line("Status:  " + tanir::to_indented_json_text(*status));
  co_return Outcome{};
}

task<Outcome> logs(LifecycleSettings settings, std::int64_t lines) {
  auto client = co_await connect_service_manager();
  if (!client) co_return unexpected(std::move(client).error());
  // The count goes out unchecked; tanir decides what 0 or -5 mean.
  auto answer = co_await client->logs_get(settings.service_name, lines);
  if (!answer) co_return fail("Failed to get logs: " + answer.error().text());
  for (const auto& line : answer->logs) print_line(line);
  co_return Outcome{};
}

}  // namespace vorn::lifecycle
