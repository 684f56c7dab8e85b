/*
 * Starts a program as a child process, then polls it or stops it by its pid. After the fork, the
 * child's side sets up processors and output before it replaces itself with the command.
 */
#include "startup/child.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vorn::bench {

namespace {

[[noreturn]] void become(const std::vector<std::string>& command, const std::optional<cpu_set_t>& cpus,
                         const std::string& log_path) {
  // Affinity survives execvp, so the command runs on these processors from its beginning.
  if (cpus) sched_setaffinity(0, sizeof *cpus, &*cpus);
  int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log >= 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
  }
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

std::optional<Child> Child::start(const std::vector<std::string>& command, const std::optional<cpu_set_t>& cpus,
                                  const std::string& log_path) {
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  // become does not return: if the command cannot be run, the child ends with status 127 and
  // exited reports it.
  if (pid == 0) become(command, cpus, log_path);
  return Child(pid);
}

// A true result has also reaped the child, so its pid must not be used afterwards.
bool Child::exited() {
  int status = 0;
  return ::waitpid(pid_, &status, WNOHANG) == pid_;
}

void Child::stop(int signal) {
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vorn::bench
