#pragma once

#include <sched.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::bench {

// A server process started for one measurement.
class Child {
 public:
  // Starts command with its output appended to log_path, on cpus when given; nothing if fork fails.
  static std::optional<Child> start(const std::vector<std::string>& command, const std::optional<cpu_set_t>& cpus,
                                    const std::string& log_path);

  bool exited();          // without waiting
  void stop(int signal);  // and wait for the exit

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace vorn::bench
