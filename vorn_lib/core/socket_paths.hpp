#pragma once

#include <string>

namespace vorn {

struct UiSocketPath {
  std::string directory;  // ".../vorn/var/sockets"
  std::string path;       // ".../vorn/var/sockets/vorn_books_ui.sock"
};

// HOME if valid UTF-8 (even empty), else USERPROFILE if valid UTF-8, else /tmp.
UiSocketPath ui_socket_path();

// HOME if set and not empty, else the account database's home of the real
// user, else /tmp; then "vorn/var/sockets/vorn_books_server.sock", as text.
std::string default_books_socket_path();

}  // namespace vorn
