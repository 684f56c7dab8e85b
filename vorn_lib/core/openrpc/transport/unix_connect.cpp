#include "core/openrpc/transport/unix_connect.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/unix_socket.hpp"

namespace vorn::openrpc {

namespace {

using namespace std::chrono_literals;

// One connect(2); nothing when the server's queue is full.
std::optional<RpcResult<void>> connect_at_once(int fd, const std::string& socket_path) {
  auto resolved = unix_address(socket_path);
  if (!resolved) return unexpected(connect_failure(socket_path, resolved.error().value()));
  const sockaddr_un& address = *resolved;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return RpcResult<void>{};
    int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) return std::nullopt;
    return unexpected(connect_failure(socket_path, error));
  }
}

}  // namespace

OpenRpcError connect_failure(const std::string& socket_path, int error) {
  return OpenRpcError::connection("Failed to connect to " + socket_path + ": " +
                                  std::generic_category().message(error));
}

task<RpcResult<void>> connect_unix(int fd, const std::string& socket_path) {
  std::optional<net::steady_timer> pause;
  std::chrono::steady_clock::time_point deadline;  // set with the pause
  auto delay = std::chrono::steady_clock::duration(1ms);
  for (;;) {
    auto connected = connect_at_once(fd, socket_path);
    if (connected) co_return std::move(*connected);
    auto now = std::chrono::steady_clock::now();
    if (!pause) {
      auto on = co_await net::this_coro::executor;
      pause.emplace(on);
      deadline = now + connect_busy_limit;
    }
    if (now >= deadline) co_return unexpected(connect_failure(socket_path, EAGAIN));
    pause->expires_after(std::min(delay, deadline - now));
    auto [ec] = co_await pause->async_wait(deferred_tuple);
    if (ec) co_return unexpected(connect_failure(socket_path, ECANCELED));
    delay = std::min<std::chrono::steady_clock::duration>(delay * 2, 50ms);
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
  if (!ec) socket.non_blocking(true, ec);
  if (ec) return unexpected(connect_failure(socket_path, ec.value()));
  return socket;
}

}  // namespace vorn::openrpc
