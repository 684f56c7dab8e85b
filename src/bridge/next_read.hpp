#pragma once

#include <optional>
#include <utility>

#include "bridge/stream_io.hpp"
#include "core/net.hpp"

namespace vorn::bridge {

// One read of what the client sends next, left running while the panel
// answers. A client that goes away ends that read with nothing: the panel's
// side is then closed at once, so that the panel drops the call. Bytes that
// come belong to the next request. Costs nothing on top of the read that
// waits for that request anyway.
class NextRead {
 public:
  void start(tcp_socket& client, beast::flat_buffer& buffer, unix_socket& panel) {
    error_ = {};
    std::size_t room = std::min(read_piece, buffer.max_size() - buffer.size());
    if (room == 0) return;  // full of the next requests already
    running_ = true;
    client.async_read_some(buffer.prepare(room), [this, &buffer, &panel](beast::error_code ec, std::size_t n) {
      running_ = false;
      buffer.commit(n);
      error_ = ec;
      if (ec && ec != net::error::operation_aborted) close(panel);
      if (waiter_) {
        Waiter waiter = std::move(*waiter_);
        waiter_.reset();
        std::move(waiter)();
      }
    });
  }

  bool running() const noexcept { return running_; }
  bool client_gone() const noexcept { return static_cast<bool>(error_); }

  // Resumes the caller once the read has ended; only while it runs.
  auto ended() {
    return net::async_initiate<decltype(use_task), void()>(
        [this](Waiter handler) { waiter_.emplace(std::move(handler)); }, use_task);
  }

 private:
  // The coroutine waiting, as use_task hands it over: held as it is, it
  // costs no allocation (any_completion_handler would take one per wait).
  using Waiter = net::async_result<std::decay_t<decltype(use_task)>, void()>::handler_type;

  bool running_ = false;
  beast::error_code error_;
  std::optional<Waiter> waiter_;
};

}  // namespace vorn::bridge
