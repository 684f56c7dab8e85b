#include "core/openrpc/transport/unix_connect.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/unix_socket.hpp"

namespace vorn::openrpc {

OpenRpcError connect_failure(const std::string& socket_path, int error) {
  return OpenRpcError::connection("Failed to connect to " + socket_path + ": " +
                                  std::generic_category().message(error));
}

std::optional<RpcResult<void>> connect_at_once(int fd, const std::string& socket_path) {
  auto resolved = unix_address(socket_path);
  if (!resolved) return unexpected(connect_failure(socket_path, resolved.error().value()));
  const sockaddr_un& address = *resolved;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return RpcResult<void>{};
    int error = errno;
    if (error == EINTR) continue;
    // On a Unix socket EAGAIN means the queue is full, so the empty optional says "try later",
    // while a contained error is final.
    if (error == EAGAIN) return std::nullopt;
    return unexpected(connect_failure(socket_path, error));
  }
}

RpcResult<unix_socket> open_stream(const executor& on, const std::string& socket_path) {
  // Opened by Asio rather than adopted with assign(): Asio then knows the
  // descriptor is its own and closes it without a separate EPOLL_CTL_DEL.
  // Unlike the program's other descriptors, which get close-on-exec as a
  // flag of the call that makes them, this one is left without: Asio's open
  // takes no flags, a fcntl would be one more system call on every call, and
  // no program that calls through here starts another.
  unix_socket socket(on);
  boost::system::error_code ec;
  socket.open(unix_stream(), ec);
  // Without this a connect to a full queue would block the thread instead of returning EAGAIN.
  if (!ec) socket.non_blocking(true, ec);
  if (ec) return unexpected(connect_failure(socket_path, ec.value()));
  return socket;
}

}  // namespace vorn::openrpc
