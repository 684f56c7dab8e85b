#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.hpp"
#include "core/net.hpp"
#include "log_buffer.hpp"
#include "openrpc_client/service_definition.hpp"
#include "openrpc_client/service_records.hpp"

namespace vorn::tanir_standin {

// Runs the registered services as child processes and keeps their output.
// Single-threaded: everything runs on the executor it is given.
class Supervisor {
 public:
  explicit Supervisor(executor executor);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Reaps exited children for as long as the runtime runs.
  task<void> reap_children();

  // Registers or replaces a definition; a running child keeps running.
  void define(tanir::ServiceDefinition definition);
  bool knows(std::string_view name) const;

  // Starts the service unless it runs already; fails with the spawn error.
  Outcome start(std::string_view name);
  // Sends the stop signal, escalates to SIGKILL after the stop time-out and
  // returns once the child is gone.
  task<void> stop(std::string name);
  task<void> stop_all();

  tanir::ServiceStatusOutput status(std::string_view name) const;
  std::vector<std::string> logs(std::string_view name, std::int64_t lines) const;

 private:
  struct Service;

  Service& service(std::string_view name) const;
  Outcome spawn(Service& service);
  void on_exit(Service& service, int wait_status);
  task<void> restart_later(Service& service);

  executor executor_;
  net::signal_set child_exits_;
  std::map<std::string, std::unique_ptr<Service>, std::less<>> services_;
  std::map<pid_t, Service*> running_;
};

}  // namespace vorn::tanir_standin
