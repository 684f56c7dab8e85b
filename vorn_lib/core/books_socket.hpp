#pragma once

#include <string>

namespace vorn {

// Where the books server listens unless told otherwise: HOME if set and not
// empty, else the account database's home of the real user, else /tmp; then
// "vorn/var/sockets/vorn_books_server.sock". The bytes as they are.
std::string books_server_socket_path();

}  // namespace vorn
