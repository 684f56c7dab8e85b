#include "core/openrpc/transport/unix_connect.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/unix_socket.hpp"

namespace vorn::openrpc {

namespace {

using namespace std::chrono_literals;

}  // namespace

OpenRpcError connect_failure(const std::string& socket_path, int error) {
  return OpenRpcError::connection("Failed to connect to " + socket_path + ": " +
                                  std::generic_category().message(error));
}

net::awaitable<RpcResult<void>> connect_unix(int fd, const std::string& socket_path) {
  auto resolved = unix_address(socket_path);
  if (!resolved) co_return unexpected(connect_failure(socket_path, resolved.error().value()));
  const sockaddr_un& address = *resolved;
  // Only a busy server needs the timer; the common path never builds one.
  std::optional<net::steady_timer> pause;
  auto deadline = std::chrono::steady_clock::time_point();
  auto delay = std::chrono::steady_clock::duration(1ms);
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) co_return RpcResult<void>{};
    int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN) co_return unexpected(connect_failure(socket_path, error));
    auto now = std::chrono::steady_clock::now();
    if (!pause) {
      pause.emplace(co_await net::this_coro::executor);
      deadline = now + connect_busy_limit;
    }
    if (now >= deadline) co_return unexpected(connect_failure(socket_path, EAGAIN));
    pause->expires_after(std::min(delay, deadline - now));
    auto [ec] = co_await pause->async_wait(net::as_tuple(net::use_awaitable));
    if (ec) co_return unexpected(connect_failure(socket_path, ECANCELED));
    delay = std::min<std::chrono::steady_clock::duration>(delay * 2, 50ms);
  }
}

net::awaitable<RpcResult<unix_stream::socket>> open_stream(const std::string& socket_path) {
  // Opened by Asio rather than adopted with assign(): Asio then knows the
  // descriptor is its own and closes it without a separate EPOLL_CTL_DEL.
  // Close-on-exec is not needed: the program never starts another.
  unix_stream::socket socket(co_await net::this_coro::executor);
  boost::system::error_code ec;
  socket.open(unix_stream(), ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) co_return unexpected(connect_failure(socket_path, ec.value()));
  auto connected = co_await connect_unix(socket.native_handle(), socket_path);
  if (!connected) co_return unexpected(std::move(connected).error());
  co_return std::move(socket);
}

}  // namespace vorn::openrpc
