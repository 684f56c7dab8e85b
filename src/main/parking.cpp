#include "main/parking.hpp"

#include <boost/asio/bind_allocator.hpp>

#include "main/connection.hpp"
#include "main/logging.hpp"

namespace vorn::ui {

namespace {

// An idle connection without its coroutine frames: its socket, its router
// and a wait whose completion serves it again.
struct Parked {
  ClientSocket socket;
  std::shared_ptr<const Router> router;
};

void wake(std::unique_ptr<Parked> parked) noexcept {
  try {
    auto executor = parked->socket.get_executor();
    net::co_spawn(executor, serve_connection(std::move(parked->socket), std::move(parked->router)), net::detached);
  } catch (const std::exception& failure) {
    logging::internal_failure("A parked connection could not be woken", failure.what());
  }
}

// Allocates to the exact size. Asio's default recycling allocator would
// give the parked wait a cached block that just held a coroutine frame: 416
// bytes for an operation of about 100, for as long as the connection idles.
template <class T>
struct ExactAllocator : std::allocator<T> {
  ExactAllocator() = default;
  template <class U>
  ExactAllocator(const ExactAllocator<U>&) noexcept {}
  friend bool operator==(const ExactAllocator&, const ExactAllocator&) noexcept { return true; }
};

}  // namespace

void park(ClientSocket socket, std::shared_ptr<const Router> router) {
  auto parked = std::make_unique<Parked>(Parked{std::move(socket), std::move(router)});
  auto& waiting = parked->socket;
  auto on_readable = [parked = std::move(parked)](beast::error_code ec) mutable {
    if (!ec) wake(std::move(parked));
  };
  waiting.async_wait(ClientSocket::wait_read, net::bind_allocator(ExactAllocator<void>(), std::move(on_readable)));
}

}  // namespace vorn::ui
