#include "openrpc_client/socket_path.hpp"

#include "core/utf8.hpp"

namespace vorn::tanir {

std::string service_manager_socket_path() {
  if (auto explicit_path = utf8_env("TANIR_SOCKET")) return *explicit_path;
  // Plain concatenation on purpose: a HOME ending in '/' gives a doubled slash.
  return utf8_env("HOME").value_or("/tmp") + "/vorn/var/sockets/tanir_server.sock";
}

}  // namespace vorn::tanir
