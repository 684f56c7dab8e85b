#include "core/books_socket.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vorn {

namespace {

std::string home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

}  // namespace

std::string books_server_socket_path() {
  // One separator between the two parts, as a path join makes it.
  return (std::filesystem::path(home_directory()) / "vorn/var/sockets/vorn_books_server.sock").string();
}

}  // namespace vorn
