#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.hpp"

namespace vorn::tanir_standin {

// A started child: its pid (also its process group) and the read ends of
// the pipes on its standard output and standard error.
struct SpawnedChild {
  pid_t pid = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// The words of a command line split on blanks. There is no quoting, so a
// path that holds a blank cannot be told apart from two words.
std::vector<std::string> split_command_line(std::string_view command_line);

// Starts argv[0] (searched on PATH) without a shell, in a process group of
// its own, with this process's environment plus `env`; standard input is
// /dev/null. Fails with the reason.
Expected<SpawnedChild, Failure> spawn_child(const std::vector<std::string>& argv,
                                            const std::map<std::string, std::string>& env,
                                            const std::optional<std::string>& dir);

// "SIGTERM", "TERM", "15"... to the signal number.
std::optional<int> signal_number(std::string_view name);
// The number back to its name, "SIG15" for one without.
std::string signal_name(int number);

}  // namespace vorn::tanir_standin
