#include "core/unix_listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/unix_socket.hpp"

namespace vorn {

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// Long enough that a loop out of descriptors costs nothing, short enough
// that the queue moves again soon after a client leaves.
constexpr auto kBackOff = std::chrono::milliseconds(50);

// Out of descriptors or memory: accepting again at once would spin.
bool out_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

Expected<unix_stream::acceptor, Failure> bind_listener(net::io_context& context, const std::string& path) {
  auto fd = listen_unix_fd(path);
  if (!fd) return unexpected(fd.error());
  unix_stream::acceptor acceptor(context);
  beast::error_code ec;
  acceptor.assign(unix_stream(), *fd, ec);
  if (ec) {
    ::close(*fd);
    return unexpected(Failure{"Cannot listen on " + path + ": " + ec.message(), ec});
  }
  return acceptor;
}

namespace {

net::awaitable<void> back_off(net::steady_timer& pause) {
  pause.expires_after(kBackOff);
  co_await pause.async_wait(use_tuple);
}

// Hands one accepted descriptor to the next worker. Whatever fails, the
// descriptor is closed and the accept loop goes on.
void hand_over(int fd, Runtime& runtime, const ConnectionStarter& start) noexcept {
  try {
    ClientSocket socket(runtime.next_context().get_executor());
    beast::error_code ec;
    socket.assign(unix_stream(), fd, ec);
    if (ec) {
      ::close(fd);
      return;
    }
    fd = -1;  // the socket owns it now
    start(std::move(socket));
  } catch (const std::exception&) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

namespace {

net::awaitable<void> accept_on(unix_stream::acceptor& acceptor, Runtime& runtime, const ConnectionStarter& start) {
  net::steady_timer pause(acceptor.get_executor());
  for (;;) {
    auto [ec] = co_await acceptor.async_wait(unix_stream::acceptor::wait_read, use_tuple);
    if (ec == net::error::operation_aborted) co_return;
    if (ec) {
      co_await back_off(pause);
      continue;
    }
    // Take every connection that is waiting, then wait again.
    for (;;) {
      int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        hand_over(fd, runtime, start);
        continue;
      }
      int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (out_of_resources(error)) co_await back_off(pause);
      break;
    }
  }
}

}  // namespace

net::awaitable<void> accept_loop(unix_stream::acceptor acceptor, Runtime& runtime, ConnectionStarter start) {
  co_await accept_on(acceptor, runtime, start);
}

namespace {

// The same loop on another context, on the listening descriptor that
// `acceptor` there only borrows: it is given back, never closed, when the
// loop's frame goes.
net::awaitable<void> accept_borrowed(net::io_context& context, int listening, Runtime& runtime,
                                     ConnectionStarter start) {
  unix_stream::acceptor acceptor(context);
  beast::error_code ec;
  acceptor.assign(unix_stream(), listening, ec);
  if (ec) co_return;
  struct GiveBack {
    unix_stream::acceptor& acceptor;
    ~GiveBack() {
      beast::error_code ignored;
      acceptor.release(ignored);
    }
  } give_back{acceptor};
  co_await accept_on(acceptor, runtime, start);
}

}  // namespace

void accept_everywhere(unix_stream::acceptor acceptor, Runtime& runtime, ConnectionStarter start) {
  int listening = acceptor.native_handle();
  auto home = acceptor.get_executor();
  for (std::size_t i = 0; i < runtime.size(); ++i) {
    auto& context = runtime.context(i);
    if (&context != &home.context())
      net::co_spawn(context, accept_borrowed(context, listening, runtime, start), net::detached);
  }
  net::co_spawn(home, accept_loop(std::move(acceptor), runtime, std::move(start)), net::detached);
}

}  // namespace vorn
