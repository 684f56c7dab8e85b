#pragma once

#include <cstddef>
#include <string>

namespace CLI {
class App;
}

namespace vorn::standin {

struct Options {
  std::string socket_path;
  std::string data_path;
  std::size_t threads = 0;
};

// Registers --socket (falling back to VORN_BOOKS_SOCKET), --data and --threads
// on `app`; the defaults are filled in before parsing.
void setup_options(CLI::App& app, Options& options);

// Where the panel looks for the books server when it is given no socket:
// HOME if set and not empty, else the account database's home, else /tmp.
std::string default_socket_path();

// Processors this process may run on (its affinity mask), at least 1.
std::size_t available_processors();

}  // namespace vorn::standin
