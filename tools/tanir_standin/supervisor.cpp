/*
 * Runs each defined service as a child process and follows it from start to exit. A start spawns
 * the child, records its pid in the running map and sets two readers on its pipes. On SIGCHLD the
 * reaping loop collects the exits and hands each to its service, which wakes a waiting stop and
 * settles on stopped, restarting, failed or exited. The reaping loop must be running, or a stop
 * would wait forever. Services are not removed before the supervisor goes, so references to them
 * hold across waits.
 */
#include "supervisor.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

#include "child_process.hpp"
#include "line_capture.hpp"

namespace vorn::tanir_standin {

namespace {

using std::chrono::milliseconds;

void announce(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

bool wants_restart(tanir::RestartPolicy policy, bool failed) {
  return policy == tanir::RestartPolicy::Always || (policy == tanir::RestartPolicy::OnFailure && failed);
}

}  // namespace

struct Supervisor::Service {
  explicit Service(executor executor, tanir::ServiceDefinition d)
      : definition(std::move(d)),
        logs(std::make_shared<LogBuffer>(definition.logging.buffer_lines)),
        exited(executor),
        kill_deadline(executor),
        restart_delay(executor) {}

  // Must stay declared before logs, whose initialiser reads the buffer size from it.
  tanir::ServiceDefinition definition;
  std::string state = "stopped";
  // Set from a successful spawn until the child is reaped.
  std::optional<pid_t> pid;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> error;
  // Automatic restarts since the last explicit start that found no child running.
  std::int64_t restarts = 0;
  // Set by a stop and cleared by the next spawn; it makes an exit count as wanted and holds back
  // restarts.
  bool stop_requested = false;
  // Shared with the readers of the child's pipes, which may outlive a restart.
  std::shared_ptr<LogBuffer> logs;
  // Never expires: cancelled when the child is reaped, which wakes its waiters.
  net::steady_timer exited;
  net::steady_timer kill_deadline;
  net::steady_timer restart_delay;
};

Supervisor::Supervisor(executor executor) : executor_(executor), child_exits_(executor, SIGCHLD) {}

// Defined here because destroying the map's unique_ptrs needs the complete Service type.
Supervisor::~Supervisor() = default;

task<void> Supervisor::reap_children() {
  for (;;) {
    auto [error, signal] = co_await child_exits_.async_wait(net::as_tuple(use_task));
    if (error) co_return;
    // One signal may stand for several exits.
    int wait_status = 0;
    pid_t pid = 0;
    // With WNOHANG the call gives 0 when the remaining children still run and -1 when there are
    // none; either ends the loop.
    while ((pid = ::waitpid(-1, &wait_status, WNOHANG)) > 0) {
      auto found = running_.find(pid);
      if (found == running_.end()) continue;
      Service& exited = *found->second;
      // The system may reuse a reaped pid, so its entry goes at once.
      running_.erase(found);
      on_exit(exited, wait_status);
    }
  }
}

void Supervisor::define(tanir::ServiceDefinition definition) {
  auto found = services_.find(definition.service.name);
  if (found == services_.end()) {
    auto name = definition.service.name;
    services_.emplace(std::move(name), std::make_unique<Service>(executor_, std::move(definition)));
    return;
  }
  // Resized, not replaced, because the readers of a running child hold this buffer. Going from
  // 1000 to 200 keeps the newest 200 lines.
  found->second->logs->set_capacity(definition.logging.buffer_lines);
  found->second->definition = std::move(definition);
}

bool Supervisor::knows(std::string_view name) const { return services_.contains(name); }

// The name must be registered, since an unknown one would dereference end(); the RPC handlers ask
// knows() first.
Supervisor::Service& Supervisor::service(std::string_view name) const { return *services_.find(name)->second; }

Outcome Supervisor::start(std::string_view name) {
  Service& s = service(name);
  if (s.pid) return {};
  s.restart_delay.cancel();
  s.restarts = 0;
  return spawn(s);
}

Outcome Supervisor::spawn(Service& s) {
  const auto& section = s.definition.service;
  auto child = spawn_child(split_command_line(section.exec), section.env, section.dir);
  if (!child) {
    // A failed spawn is not retried, even when it was itself an automatic restart.
    s.state = "failed";
    s.error = child.error().message;
    announce("service " + section.name + ": " + child.error().message);
    return unexpected(std::move(child.error()));
  }
  s.pid = child->pid;
  s.state = "running";
  s.exit_code.reset();
  s.error.reset();
  s.stop_requested = false;
  // A new timer's expiry already lies in the past, so without this the wait in stop would return
  // at once, over and over.
  s.exited.expires_at(net::steady_timer::time_point::max());
  running_[child->pid] = &s;
  net::co_spawn(executor_, capture_lines(net::posix::stream_descriptor(executor_, child->stdout_fd), s.logs),
                net::detached);
  net::co_spawn(executor_, capture_lines(net::posix::stream_descriptor(executor_, child->stderr_fd), s.logs),
                net::detached);
  announce("service " + section.name + " started (pid " + std::to_string(child->pid) + ")");
  return {};
}

void Supervisor::on_exit(Service& s, int wait_status) {
  s.pid.reset();
  s.exited.cancel();
  s.kill_deadline.cancel();
  bool failed = true;
  if (WIFEXITED(wait_status)) {
    s.exit_code = WEXITSTATUS(wait_status);
    failed = *s.exit_code != 0;
    announce("service " + s.definition.service.name + " exited with code " + std::to_string(*s.exit_code));
  } else {
    s.exit_code.reset();
    s.error = "killed by " + signal_name(WTERMSIG(wait_status));
    announce("service " + s.definition.service.name + " " + *s.error);
  }
  if (s.stop_requested) {
    // Death by the stop signal is what was asked for, not a fault.
    s.state = "stopped";
    s.error.reset();
    return;
  }
  const auto& lifecycle = s.definition.lifecycle;
  // With max_restarts at 3 the counter reads 0, 1 and 2 at the first three exits, which restart,
  // and 3 at the fourth, which does not.
  if (wants_restart(lifecycle.restart, failed) && s.restarts < lifecycle.max_restarts) {
    s.state = "restarting";
    net::co_spawn(executor_, restart_later(s), net::detached);
    return;
  }
  s.state = failed ? "failed" : "exited";
}

task<void> Supervisor::restart_later(Service& s) {
  s.restart_delay.expires_after(milliseconds(s.definition.lifecycle.restart_delay_ms));
  auto [cancelled] = co_await s.restart_delay.async_wait(net::as_tuple(use_task));
  // A stop or an explicit start in the meantime takes over.
  if (cancelled || s.stop_requested || s.pid) co_return;
  ++s.restarts;
  (void)spawn(s);
}

task<void> Supervisor::stop(std::string name) {
  Service& s = service(name);
  s.stop_requested = true;
  s.restart_delay.cancel();
  if (!s.pid) {
    // Only a pending restart changes state here; failed and exited stay, so the status still tells
    // how the last run ended.
    if (s.state == "restarting") s.state = "stopped";
    co_return;
  }
  // Copied, because by the time the wait below resumes s.pid may be empty or name a newer child;
  // both end the loop.
  const pid_t pid = *s.pid;
  // The whole process group: what the service started goes with it.
  ::kill(-pid, *signal_number(s.definition.lifecycle.stop_signal));
  s.kill_deadline.expires_after(milliseconds(s.definition.lifecycle.stop_timeout_ms));
  s.kill_deadline.async_wait([this, pid](boost::system::error_code error) {
    // A timer that ran out just before on_exit cancelled it still reports no error; the lookup
    // keeps it from signalling a pid already reaped.
    if (!error && running_.contains(pid)) ::kill(-pid, SIGKILL);
  });
  while (s.pid == pid) co_await s.exited.async_wait(net::as_tuple(use_task));
}

task<void> Supervisor::stop_all() {
  // One after another, so slow stops add up: three that take 5 seconds each need 15.
  for (const auto& [name, s] : services_) co_await stop(name);
}

tanir::ServiceStatusOutput Supervisor::status(std::string_view name) const {
  const Service& s = service(name);
  return {.error = s.error,
          .exit_code = s.exit_code,
          .name = s.definition.service.name,
          .pid = s.pid ? std::optional<std::int64_t>(*s.pid) : std::nullopt,
          .restarts = s.restarts,
          .state = s.state};
}

std::vector<std::string> Supervisor::logs(std::string_view name, std::int64_t lines) const {
  // Also keeps a negative count from becoming a huge unsigned one.
  if (lines <= 0) return {};
  return service(name).logs->latest(static_cast<std::size_t>(lines));
}

}  // namespace vorn::tanir_standin
