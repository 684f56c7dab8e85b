/*
 * Registers the service definition with tanir, then starts the service by name over the same
 * connection. The first failing step ends the task with its error, so no start is requested after
 * a failed registration.
 */
#include "lifecycle/register_and_start.hpp"

#include "lifecycle/output.hpp"
#include "openrpc_client/service_manager_client.hpp"

namespace vorn::lifecycle {

// The settings are held by reference across the awaits, so the caller must keep them alive until
// the task finishes.
task<Outcome> register_and_start(const LifecycleSettings& settings) {
  auto client = co_await tanir::connect_service_manager();
  if (!client) co_return unexpected(std::move(client).error());
  auto definition = tanir::own_service_definition(settings.service_name, settings.executable_path);
  // tanir's answers are not looked at: decoding them is all that counts.
  if (auto set = co_await client->service_set(definition); !set) {
    co_return fail("Failed to register service: " + set.error().text());
  }
  if (auto started = co_await client->service_start(settings.service_name); !started) {
    co_return fail("Failed to start service: " + started.error().text());
  }
  print_line("Service '" + settings.service_name + "' started via tanir");
  co_return Outcome{};
}

}  // namespace vorn::lifecycle
