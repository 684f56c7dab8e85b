/*
 * Fills the options with defaults and binds them to command-line flags. Parsing happens later and
 * writes through the bound references, so the options must outlive it.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>

#include "core/books_socket.hpp"
#include "core/processors.hpp"

namespace vorn::standin {

void setup_options(CLI::App& app, Options& options) {
  // Defaults come first because capture_default_str copies the current value into the help text.
  options.socket_path = books_server_socket_path();
  options.data_path = BOOKS_STANDIN_SAMPLE_DATA;
  options.threads = available_processors();
  app.add_option("--socket", options.socket_path, "Unix socket to listen on")
      ->envname("VORN_BOOKS_SOCKET")
      ->capture_default_str();
  app.add_option("--data", options.data_path, "JSON file with libraries, collections and namespaces")
      ->check(CLI::ExistingFile)
      ->capture_default_str();
  app.add_option("--threads", options.threads, "Worker threads, one event loop each")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
}

}  // namespace vorn::standin
