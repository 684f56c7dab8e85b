#include "core/unix_listener.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace vorn {

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// Out of descriptors or memory: accepting again at once would spin.
bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

std::optional<unix_stream::acceptor> bind_listener(net::io_context& context, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The kernel caps the backlog at its own maximum.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, INT_MAX) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  unix_stream::acceptor acceptor(context);
  beast::error_code ec;
  acceptor.assign(unix_stream(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::nullopt;
  }
  return acceptor;
}

net::awaitable<void> accept_loop(unix_stream::acceptor acceptor, Runtime& runtime, ConnectionStarter start) {
  net::steady_timer pause(acceptor.get_executor());
  for (;;) {
    auto [ec] = co_await acceptor.async_wait(unix_stream::acceptor::wait_read, use_tuple);
    if (ec) {
      if (ec == net::error::operation_aborted) co_return;
      continue;
    }
    // Take every connection that is waiting, then wait again.
    for (;;) {
      int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        int error = errno;
        if (out_of_resources(error)) {
          pause.expires_after(std::chrono::milliseconds(50));
          co_await pause.async_wait(use_tuple);
        }
        if (error == EINTR || error == ECONNABORTED) continue;
        break;
      }
      auto& context = runtime.next_context();
      ClientSocket socket(context.get_executor());
      beast::error_code ec;
      socket.assign(unix_stream(), fd, ec);
      if (ec) {
        ::close(fd);
        continue;
      }
      start(std::move(socket));
    }
  }
}

}  // namespace vorn
