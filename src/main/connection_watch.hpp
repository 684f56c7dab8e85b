#pragma once

#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>

#include "core/net.hpp"
#include "core/unix_listener.hpp"

namespace vorn::ui {

class Router;

// Holds a connection that the watch marked parked without its coroutine
// frames: its socket, its router and one wait, about 430 bytes of heap with
// the reactor's state of the socket, instead of about 2,350 while it waits
// with its frames. When the client speaks again the connection is served
// anew.
void park(ClientSocket socket, std::shared_ptr<const Router> router);

// What the connections of one context need looked at now and then, from one
// timer that runs only while there is something to look at:
// - Calls in flight: was the client closed? A call that ends within a tick
//   costs a list link only; the calls out for a whole tick are polled
//   together, one poll() a tick. A full close shows as POLLHUP (or POLLERR)
//   whatever unread pipelined bytes wait; a half close shows only as read
//   end-of-file, and that client still waits for its answer.
// - Waits for the next request: one still waiting after a whole tick is
//   cancelled and marked parked, so that the connection gives up its
//   coroutine frames and waits in a small object instead. A busy connection
//   keeps its frames and pays nothing. Beyond `most_waits` waits, a new one
//   parks the oldest at once if that has waited an eighth of a tick: a burst
//   of connections that all go idle together holds the frames of a few
//   dozen at a time, which the next ones reuse, instead of raising the heap
//   to everybody's frames, which could not go back to the system once
//   freed, the parked objects being scattered among them. Many busy
//   connections, each waiting less than that, keep their frames.
class ConnectionWatch final : public net::execution_context::service {
 public:
  // Between one tick and two from a client's leaving to its call's cancel,
  // and from a connection's last answer to its parking.
  static constexpr auto tick = std::chrono::milliseconds(20);
  static constexpr std::size_t most_waits = 16;

  using Hook = boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

  // One call in flight: `cancel` is emitted, and client_gone() turns true,
  // when the client on `socket` has gone. Watched while it lives.
  class Call : public Hook {
   public:
    Call(ConnectionWatch& watch, int socket, net::cancellation_signal& cancel);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool client_gone() const noexcept { return gone_; }

   private:
    friend class ConnectionWatch;
    int socket_;
    net::cancellation_signal& cancel_;
    std::uint64_t since_ = 0;
    bool gone_ = false;
  };

  // One wait for the next request on `socket`; parked() turns true when the
  // watch cancelled it. Watched while it lives.
  class Wait : public Hook {
   public:
    Wait(ConnectionWatch& watch, ClientSocket& socket);
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    bool parked() const noexcept { return parked_; }

   private:
    friend class ConnectionWatch;
    ConnectionWatch& watch_;
    ClientSocket& socket_;
    std::uint64_t since_ = 0;
    // Set only for a wait that came among more than most_waits; the others
    // count as long ago, whatever the clock reads.
    std::optional<std::chrono::steady_clock::time_point> began_;
    bool parked_ = false;
  };

  static inline net::execution_context::id id;
  // A `tick_length` other than `tick` is for tests, which install the watch
  // with net::make_service before the context's first connection.
  explicit ConnectionWatch(net::execution_context& context, std::chrono::nanoseconds tick_length = tick);

  // One tick now, besides the timer's: for tests that choose when it comes.
  void tick_now();

  // The watch of the context `executor` belongs to.
  static ConnectionWatch& of(const net::io_context::executor_type& executor);

 private:
  template <class Entry>
  using List = boost::intrusive::list<Entry, boost::intrusive::constant_time_size<false>>;

  void shutdown() override;
  template <class Entry>
  void enter(List<Entry>& list, Entry& entry);
  void arm();
  void look();
  void look_at_calls();
  void park_waits();
  void park(Wait& wait);
  // In flight or waiting for a whole tick at least.
  bool old(std::uint64_t since) const noexcept { return since + 1 < ticks_; }

  List<Call> calls_;
  List<Wait> waits_;
  std::size_t waiting_ = 0;  // in waits_
  net::steady_timer timer_;
  std::chrono::nanoseconds tick_length_;
  std::uint64_t ticks_ = 0;
  bool armed_ = false;
  std::vector<pollfd> polled_;
  std::vector<Call*> looked_at_;
};

}  // namespace vorn::ui
