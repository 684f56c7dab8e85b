/*
 * Works out where two Unix sockets lie, the panel's own and the books server's, both under
 * vorn/var/sockets in a home directory. Each function picks that home by its own rules, so the two
 * can differ.
 */
#include "main/socket_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/utf8.hpp"

namespace vorn::ui {

namespace {

std::string account_home() {
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return entry->pw_dir;
  }
  return "/tmp";
}

// Joins with exactly one separator, like a path join; an empty base stays relative.
std::string join(std::string_view base, std::string_view relative) {
  return (std::filesystem::path(base) / relative).string();
}

}  // namespace

UiSocketPath ui_socket_path() {
  auto base = utf8_env("HOME");
  if (!base) base = utf8_env("USERPROFILE");
  std::string directory = join(base.value_or("/tmp"), "vorn/var/sockets");
  return {directory, join(directory, "vorn_books_ui.sock")};
}

std::string default_books_socket_path() {
  // An unset or empty HOME falls back to the account's entry, then to /tmp; ui_socket_path never
  // asks the account database.
  const char* home = std::getenv("HOME");
  std::string base = (home != nullptr && *home != '\0') ? std::string(home) : account_home();
  return lossy_utf8(join(base, "vorn/var/sockets/vorn_books_server.sock"));
}

}  // namespace vorn::ui
