#include "core/unix_listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include "core/unix_socket.hpp"

namespace vorn {

namespace {

constexpr auto use_tuple = net::as_tuple(use_task);

// Long enough that a loop out of descriptors costs nothing, short enough
// that the queue moves again soon after a client leaves.
constexpr auto kBackOff = std::chrono::milliseconds(50);

// Out of descriptors or memory: accepting again at once would spin.
bool out_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

Expected<unix_acceptor, Failure> bind_listener(net::io_context& context, const std::string& path) {
  auto fd = listen_unix_fd(path);
  if (!fd) return unexpected(fd.error());
  unix_acceptor acceptor(context);
  beast::error_code ec;
  acceptor.assign(unix_stream(), *fd, ec);
  if (ec) {
    ::close(*fd);
    return unexpected(Failure{"Cannot listen on " + path + ": " + ec.message(), ec});
  }
  return acceptor;
}

namespace {

task<void> back_off(net::steady_timer& pause) {
  pause.expires_after(kBackOff);
  co_await pause.async_wait(use_tuple);
}

// An accepted descriptor on its way to a worker; closed unless taken, also
// when the worker's context goes before it runs.
class Accepted {
 public:
  explicit Accepted(int fd) noexcept : fd_(fd) {}
  Accepted(Accepted&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Accepted& operator=(Accepted&&) = delete;
  ~Accepted() {
    if (fd_ >= 0) ::close(fd_);
  }
  int take() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

template <class Protocol>
using SharedStarter = std::shared_ptr<const std::function<void(net::basic_stream_socket<Protocol, executor>)>>;

// On the worker's own thread: registers the descriptor with its reactor and
// starts the connection. Nothing thrown leaves it.
template <class Protocol, class Start>
void start_here(net::io_context& context, Protocol protocol, Accepted accepted, const Start& start) noexcept {
  try {
    net::basic_stream_socket<Protocol, executor> socket(context.get_executor());
    beast::error_code ec;
    socket.assign(protocol, accepted.take(), ec);
    if (!ec) start(std::move(socket));
  } catch (const std::exception&) {
  }
}

// Hands one accepted descriptor to the next worker, which registers it
// itself: the accept loop's thread only accepts and posts, which counts when
// clients connect for every request (the books stand-in sees two connections
// per panel call). Whatever fails, the descriptor is closed and the accept
// loop goes on.
template <class Protocol>
void hand_over(int fd, Protocol protocol, const net::execution_context* skipped, Runtime& runtime,
               const SharedStarter<Protocol>& start) noexcept {
  Accepted accepted(fd);
  try {
    auto* context = &runtime.next_context();
    if (context == skipped) context = &runtime.next_context();
    net::post(*context, [context, protocol, accepted = std::move(accepted), start]() mutable {
      start_here(*context, protocol, std::move(accepted), *start);
    });
  } catch (const std::exception&) {
  }
}

template <class Protocol, class Start>
task<void> accept_any(net::basic_socket_acceptor<Protocol, executor> acceptor, Runtime& runtime, Start start,
                      Placement placement) {
  const net::execution_context* skipped = nullptr;
  if (placement == Placement::other_contexts && runtime.size() > 1) skipped = &acceptor.get_executor().context();
  beast::error_code unknown;  // a TCP listener's family, from its address; a failure leaves IPv4
  const Protocol protocol = acceptor.local_endpoint(unknown).protocol();
  // Shared with the hand-overs still on their way when the loop ends.
  auto shared_start = std::make_shared<const Start>(std::move(start));
  net::steady_timer pause(acceptor.get_executor());
  for (;;) {
    auto [ec] = co_await acceptor.async_wait(net::socket_base::wait_read, use_tuple);
    if (ec == net::error::operation_aborted) co_return;
    if (ec) {
      co_await back_off(pause);
      continue;
    }
    // Take every connection that is waiting, then wait again.
    for (;;) {
      int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        hand_over(fd, protocol, skipped, runtime, shared_start);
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

task<void> accept_loop(unix_acceptor acceptor, Runtime& runtime, ConnectionStarter start, Placement placement) {
  return accept_any(std::move(acceptor), runtime, std::move(start), placement);
}

task<void> accept_loop(tcp_acceptor acceptor, Runtime& runtime, TcpConnectionStarter start) {
  return accept_any(std::move(acceptor), runtime, std::move(start), Placement::every_context);
}

}  // namespace vorn
