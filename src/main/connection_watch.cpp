#include "main/connection_watch.hpp"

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
    start_connection(std::move(parked->socket), std::move(parked->router));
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

ConnectionWatch::Call::Call(ConnectionWatch& watch, int socket, net::cancellation_signal& cancel)
    : socket_(socket), cancel_(cancel) {
  watch.enter(watch.calls_, *this);
}

ConnectionWatch::Wait::Wait(ConnectionWatch& watch, ClientSocket& socket) : watch_(watch), socket_(socket) {
  watch.enter(watch.waits_, *this);
  if (++watch.waiting_ <= most_waits) return;
  began_ = std::chrono::steady_clock::now();
  Wait& oldest = watch.waits_.front();
  if (!oldest.began_ || *began_ - *oldest.began_ >= watch.tick_length_ / 8) watch.park(oldest);
}

ConnectionWatch::Wait::~Wait() {
  if (is_linked()) --watch_.waiting_;
}

ConnectionWatch::ConnectionWatch(net::execution_context& context, std::chrono::nanoseconds tick_length)
    : service(context), timer_(static_cast<net::io_context&>(context)), tick_length_(tick_length) {}

ConnectionWatch& ConnectionWatch::of(const net::io_context::executor_type& executor) {
  return net::use_service<ConnectionWatch>(static_cast<net::execution_context&>(executor.context()));
}

void ConnectionWatch::shutdown() {
  calls_.clear();
  waits_.clear();
  waiting_ = 0;
  timer_.cancel();
}

template <class Entry>
void ConnectionWatch::enter(List<Entry>& list, Entry& entry) {
  entry.since_ = ticks_;
  list.push_back(entry);
  if (!armed_) arm();
}

void ConnectionWatch::arm() {
  armed_ = true;
  timer_.expires_after(tick_length_);
  timer_.async_wait([this](beast::error_code ec) {
    if (!ec) look();
  });
}

void ConnectionWatch::look() {
  tick_now();
  armed_ = false;
  if (!calls_.empty() || !waits_.empty()) arm();
}

void ConnectionWatch::tick_now() {
  ++ticks_;
  look_at_calls();
  park_waits();
}

void ConnectionWatch::look_at_calls() {
  polled_.clear();
  looked_at_.clear();
  // Entries are in the order they came, so the old ones are first.
  for (Call& call : calls_) {
    if (!old(call.since_)) break;
    if (call.gone_) continue;
    polled_.push_back({call.socket_, 0, 0});
    looked_at_.push_back(&call);
  }
  if (polled_.empty() || ::poll(polled_.data(), polled_.size(), 0) <= 0) return;
  // Emitting only posts the cancelled operations' completions, so no call
  // leaves the list while it is walked.
  for (std::size_t i = 0; i < polled_.size(); ++i) {
    if ((polled_[i].revents & (POLLHUP | POLLERR)) == 0) continue;
    looked_at_[i]->gone_ = true;
    looked_at_[i]->cancel_.emit(net::cancellation_type::terminal);
  }
}

void ConnectionWatch::park_waits() {
  while (!waits_.empty() && old(waits_.front().since_)) park(waits_.front());
}

void ConnectionWatch::park(Wait& wait) {
  wait.unlink();
  --waiting_;
  wait.parked_ = true;
  beast::error_code ignored;
  wait.socket_.cancel(ignored);  // the completion is posted, not run here
}

}  // namespace vorn::ui
