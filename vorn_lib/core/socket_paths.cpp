#include "core/socket_paths.hpp"

#include <filesystem>
#include <string_view>

#include "core/books_socket.hpp"
#include "core/utf8.hpp"

namespace vorn {

namespace {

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

std::string default_books_socket_path() { return lossy_utf8(books_server_socket_path()); }

}  // namespace vorn
