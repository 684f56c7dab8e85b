#pragma once

#include <boost/intrusive/list.hpp>
#include <cstdint>
#include <vector>

#include <poll.h>

#include "core/net.hpp"

namespace vorn::ui {

// Notices the clients that left while their call was in flight, for every
// connection of one context, from one timer. A call that ends within a tick
// costs nothing but a list link; the calls older than a tick are looked at
// together, one poll() a tick. A full close shows as POLLHUP (or POLLERR)
// whatever unread pipelined bytes wait; a half close shows only as read
// end-of-file, and that client still waits for its answer.
class CallWatch final : public net::execution_context::service {
 public:
  // Between one tick and two from a client's leaving to its call's cancel.
  static constexpr auto tick = std::chrono::milliseconds(50);

  // One call in flight: `cancel` is emitted, and client_gone() turns true,
  // when the client on `socket` has gone. Watched while it lives.
  class Call : public boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
   public:
    Call(CallWatch& watch, int socket, net::cancellation_signal& cancel);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool client_gone() const noexcept { return gone_; }

   private:
    friend class CallWatch;
    int socket_;
    net::cancellation_signal& cancel_;
    std::uint64_t since_;
    bool gone_ = false;
  };

  static inline net::execution_context::id id;
  explicit CallWatch(net::execution_context& context);

  // The watch of the context `executor` belongs to.
  static CallWatch& of(const net::io_context::executor_type& executor);

 private:
  void shutdown() override;
  void enter(Call& call);
  void arm();
  void look();

  using Calls = boost::intrusive::list<Call, boost::intrusive::constant_time_size<false>>;
  Calls calls_;
  net::steady_timer timer_;
  std::uint64_t ticks_ = 0;
  bool armed_ = false;
  std::vector<pollfd> polled_;
  std::vector<Call*> looked_at_;
};

}  // namespace vorn::ui
