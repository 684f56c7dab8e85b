/*
 * Keeps a set of Unix socket connections busy from one thread, each with a single request in
 * flight, and collects the latencies that fall inside the measuring window. An epoll loop drives
 * it: flush writes what the socket takes, on_readable gathers bytes until the framer sees a whole
 * answer, record books it, and the next request goes out at once. Broken connections are booked as
 * errors and reopened. A non-empty failure text in the result ends the run early.
 */
#include "latency/load.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "common/response_framer.hpp"
#include "common/unix_socket.hpp"

namespace vorn::bench {

namespace {

// The buffer, framer and write position belong to the current request and are reset by send; the
// failure count has to outlive a reopen.
struct Connection {
  Fd fd;
  std::string in;
  ResponseFramer framer;
  std::size_t written = 0;
  bool wants_write = false;
  int failures = 0;  // in a row, without an answer between them
  Clock::time_point sent_at;
};

// A server that breaks every connection would otherwise keep the loop reconnecting forever.
constexpr int kFailuresInARow = 100;

class LoadLoop {
 public:
  explicit LoadLoop(const LoadPlan& plan)
      : plan_(plan), epoll_(::epoll_create1(EPOLL_CLOEXEC)), connections_(plan.connections) {
    reserve_latencies();
  }

  LoadResult run() {
    for (std::size_t i = 0; i < connections_.size() && open(i); ++i) send(i);
    std::array<epoll_event, 256> events;
    while (result_.failure.empty()) {
      auto now = Clock::now();
      if (now >= plan_.measure_until) break;
      // The cast drops fractions of a millisecond. With 0.4 ms left the wait would be 0 and the
      // loop would spin, so one is added.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(plan_.measure_until - now).count() + 1;
      // An interrupted wait gives -1; the loop below then does nothing and the clock is looked at
      // again.
      int ready = ::epoll_wait(epoll_.get(), events.data(), events.size(), static_cast<int>(left));
      for (int e = 0; e < ready && result_.failure.empty(); ++e) {
        std::size_t i = events[e].data.u64;
        if (events[e].events & EPOLLOUT) flush(i);
        if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) on_readable(i);
      }
    }
    return std::move(result_);
  }

 private:
  void reserve_latencies() {
    // Enough for 300k answers per second and thread; growth during the run would add noise.
    auto seconds = std::chrono::duration<double>(plan_.measure_until - plan_.measure_from).count();
    result_.latencies_ns.reserve(static_cast<std::size_t>(seconds * 300'000));
  }

  bool open(std::size_t i) {
    auto fd = connect_unix(plan_.socket_path);
    if (!fd) {
      result_.failure = std::move(fd).error().message;
      return false;
    }
    // flush and drain both work until EAGAIN, and a blocking socket would hold up all the other
    // connections there.
    set_nonblocking(fd->get());
    epoll_event event{EPOLLIN, {.u64 = i}};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd->get(), &event);
    connections_[i].fd = std::move(*fd);
    // The new descriptor is registered for reading only. The flag has to agree, or watch would
    // skip a change that is needed.
    connections_[i].wants_write = false;
    return true;
  }

  void send(std::size_t i) {
    Connection& c = connections_[i];
    c.in.clear();
    c.framer.reset();
    c.written = 0;
    // Taken before the first byte is written, so time spent waiting for room in the socket counts
    // as latency.
    c.sent_at = Clock::now();
    flush(i);
  }

  void flush(std::size_t i) {
    Connection& c = connections_[i];
    while (c.written < plan_.request.size()) {
      ssize_t n = ::send(c.fd.get(), plan_.request.data() + c.written, plan_.request.size() - c.written, MSG_NOSIGNAL);
      if (n > 0) {
        c.written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        // The rest goes out from c.written on when EPOLLOUT arrives.
        return watch(i, true);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return broken(i);
      }
    }
    watch(i, false);
  }

  void watch(std::size_t i, bool writable) {
    Connection& c = connections_[i];
    // A request that is written in one go costs no epoll_ctl call.
    if (c.wants_write == writable) return;
    c.wants_write = writable;
    epoll_event event{writable ? EPOLLIN | EPOLLOUT : EPOLLIN, {.u64 = i}};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &event);
  }

  // Reads what is there; true when the peer has closed (or reset) the connection.
  bool drain(Connection& c) {
    for (;;) {
      ssize_t n = ::recv(c.fd.get(), chunk_.data(), chunk_.size(), 0);
      if (n > 0) {
        c.in.append(chunk_.data(), static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A return of 0 is an orderly close. EAGAIN only means that nothing more is there yet;
        // other errors count as closed.
        return n == 0 || errno != EAGAIN;
      }
    }
  }

  void on_readable(std::size_t i) {
    Connection& c = connections_[i];
    bool closed = drain(c);
    auto state = c.framer.parse(c.in);
    // After a close no more bytes can come, so the framer is asked for a last verdict on what has
    // arrived.
    if (state == ResponseFramer::State::incomplete && closed) state = c.framer.finish(c.in);
    if (state == ResponseFramer::State::incomplete) return;
    // No pipelining: bytes beyond the one answer are as wrong as a malformed one.
    if (state == ResponseFramer::State::malformed || c.framer.size() != c.in.size()) return broken(i);
    // A whole answer of whatever status ends the row of failures.
    c.failures = 0;
    record(c, c.framer.status() == 200);
    if (closed || !c.framer.keep_alive()) return reopen(i);
    send(i);
  }

  void record(const Connection& c, bool ok) {
    auto now = Clock::now();
    // Both ends must lie inside the window, for errors too: with a window from 1 s to 6 s, a
    // request sent at 0.9 s and answered at 1.1 s is left out.
    if (c.sent_at < plan_.measure_from || now > plan_.measure_until) return;
    if (!ok) {
      ++result_.errors;
      return;
    }
    result_.latencies_ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - c.sent_at).count());
  }

  void broken(std::size_t i) {
    record(connections_[i], false);
    // The new connection's send can fail at once and lead back here, so this limit also bounds the
    // recursion.
    if (++connections_[i].failures == kFailuresInARow) {
      result_.failure = "connections to " + plan_.socket_path + " keep breaking";
      return;
    }
    reopen(i);
  }

  void reopen(std::size_t i) {
    connections_[i].fd.reset();
    if (open(i)) send(i);
  }

  const LoadPlan& plan_;
  Fd epoll_;
  std::vector<Connection> connections_;
  std::array<char, 64 * 1024> chunk_;
  LoadResult result_;
};

}  // namespace

LoadResult run_load(const LoadPlan& plan) { return LoadLoop(plan).run(); }

}  // namespace vorn::bench
