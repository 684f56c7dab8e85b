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

}  // namespace vorn::standin
