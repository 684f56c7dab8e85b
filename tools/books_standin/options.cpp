#include "options.hpp"

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vorn::standin {

namespace {

std::string home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return entry->pw_dir;
  }
  return "/tmp";
}

}  // namespace

std::string default_socket_path() {
  return (std::filesystem::path(home_directory()) / "vorn/var/sockets/vorn_books_server.sock").string();
}

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (int count = CPU_COUNT(&set); count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void setup_options(CLI::App& app, Options& options) {
  options.socket_path = default_socket_path();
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
