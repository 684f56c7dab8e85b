#include "openrpc_client/socket_path.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/utf8.hpp"

namespace vorn::tanir {

namespace {

// A variable that is set but not valid UTF-8 counts as unset.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || utf8_error(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string service_manager_socket_path() {
  if (auto explicit_path = unicode_env("TANIR_SOCKET")) return *explicit_path;
  // Plain concatenation on purpose: a HOME ending in '/' gives a doubled slash.
  return unicode_env("HOME").value_or("/tmp") + "/vorn/var/sockets/tanir_server.sock";
}

}  // namespace vorn::tanir
