#pragma once

#include <string>

namespace vorn::tanir {

// Where tanir listens: TANIR_SOCKET when it holds valid UTF-8 (even empty),
// else HOME (or "/tmp") followed by "/vorn/var/sockets/tanir_server.sock".
// Worked out afresh on every call; the environment may have changed.
std::string service_manager_socket_path();

}  // namespace vorn::tanir
