#include "ceiling/server.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "common/fd.hpp"
#include "common/serving.hpp"

namespace vorn::bench {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

struct Connection {
  int fd;
  std::size_t matched = 0;  // bytes of "\r\n\r\n" seen at the end of the input so far
  std::size_t owed = 0;     // answers not yet written
  std::size_t offset = 0;   // into the answer being written
  bool wants_write = false;
};

class Worker {
 public:
  explicit Worker(std::string_view answer) : answer_(answer), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

  // Called from the accepting thread, or from this one; epoll_ctl needs no lock.
  void adopt(int fd) {
    epoll_event event{EPOLLIN, {.ptr = new Connection{fd}}};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event);
  }

  // This loop accepts from the (non-blocking) listener too, woken alone or
  // with few others when a connection arrives.
  void share(int listener) {
    listener_ = listener;
    epoll_event event{EPOLLIN | EPOLLEXCLUSIVE, {.ptr = nullptr}};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listener, &event);
  }

  [[noreturn]] void run() {
    std::array<epoll_event, 256> events;
    for (;;) {
      int ready = ::epoll_wait(epoll_.get(), events.data(), events.size(), -1);
      for (int e = 0; e < ready; ++e) {
        if (events[e].data.ptr == nullptr) {
          accept_all();
          continue;
        }
        auto& c = *static_cast<Connection*>(events[e].data.ptr);
        if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
          on_readable(c);
        } else if (events[e].events & EPOLLOUT) {
          flush(c);
        }
      }
    }
  }

 private:
  void accept_all() {
    int fd = -1;
    while ((fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) adopt(fd);
  }

  void on_readable(Connection& c) {
    for (;;) {
      ssize_t n = ::read(c.fd, input_.data(), input_.size());
      if (n > 0) {
        count_requests(c, std::string_view(input_.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      return close_connection(c);
    }
    flush(c);
  }

  static void count_requests(Connection& c, std::string_view bytes) {
    for (char byte : bytes) {
      if (byte == kHeadEnd[c.matched]) {
        if (++c.matched == kHeadEnd.size()) {
          ++c.owed;
          c.matched = 0;
        }
      } else {
        c.matched = byte == '\r' ? 1 : 0;
      }
    }
  }

  void flush(Connection& c) {
    while (c.owed > 0) {
      ssize_t n = ::send(c.fd, answer_.data() + c.offset, answer_.size() - c.offset, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return watch(c, true);
      if (n <= 0) return close_connection(c);
      c.offset += static_cast<std::size_t>(n);
      if (c.offset == answer_.size()) {
        c.offset = 0;
        --c.owed;
      }
    }
    watch(c, false);
  }

  void watch(Connection& c, bool writable) {
    if (c.wants_write == writable) return;
    c.wants_write = writable;
    epoll_event event{writable ? EPOLLIN | EPOLLOUT : EPOLLIN, {.ptr = &c}};
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd, &event);
  }

  // Taken out of the epoll set first: the accepting thread's epoll_ctl may
  // still hold the file, and close() would then leave it registered (a
  // connection closed by its peer at once, as a probe is, wakes the loop
  // before that epoll_ctl returns).
  void close_connection(Connection& c) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    delete &c;
  }

  std::string_view answer_;
  Fd epoll_;
  int listener_ = -1;
  std::array<char, 16 * 1024> input_;
};

}  // namespace

void start_fixed_server(int listener, std::string_view answer, std::size_t threads, bool accept_in_workers) {
  // Leaked on purpose: the threads use them until the process ends.
  auto* workers = new std::vector<std::unique_ptr<Worker>>();
  for (std::size_t t = 0; t < threads; ++t) workers->push_back(std::make_unique<Worker>(answer));
  if (accept_in_workers) {
    for (auto& worker : *workers) worker->share(listener);
  } else {
    accept_round_robin(listener, threads, [workers](std::size_t next, int fd) { (*workers)[next]->adopt(fd); });
  }
  for (auto& worker : *workers) std::thread([&worker] { worker->run(); }).detach();
}

}  // namespace vorn::bench
