#include "floor/proxy.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/fd.hpp"
#include "common/response_framer.hpp"
#include "common/serving.hpp"
#include "core/unix_socket.hpp"
#include "floor/byte_io.hpp"
#include "floor/request_head.hpp"

namespace vorn::bench {

namespace {

constexpr std::size_t kRequestLimit = 4 << 20;
constexpr std::size_t kAnswerLimit = 64 << 20;
constexpr std::uint64_t kUpstreamTag = 1;  // low bit of an event's data: the call's socket, not the browser's
constexpr std::string_view kCallHead =
    "POST /rpc HTTP/1.1\r\ncontent-type: application/json\r\nhost: localhost\r\ncontent-length: ";
constexpr std::string_view kReplyHead = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: ";
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n";
constexpr std::string_view kBadGateway = "HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\n\r\n";

// One browser connection and the one call it may have under way.
struct Client {
  int fd;
  bool closed = false;
  bool watching_out = false;  // EPOLLOUT is in the browser socket's interest while a reply waits
  Inbox in;
  RequestHead head;
  std::size_t request_size = 0;  // of the request being served, at the start of `in`; 0 while none is
  int call = -1;
  std::size_t call_sent = 0;
  std::string call_head;
  Inbox answer;
  ResponseFramer framer;
  std::string reply_head;
  std::string_view reply_body;
  std::size_t reply_sent = 0;

  std::string_view body() const { return in.view().substr(head.size, head.content_length); }
};

bool connect_now(int fd, const sockaddr_un& address) {
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A connected non-blocking socket, or -1. The listener's backlog is far
// beyond the calls in flight, so a busy listener (EAGAIN) counts as a failure.
int open_connection(const sockaddr_un& address) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0 && !connect_now(fd, address)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class Worker {
 public:
  explicit Worker(const sockaddr_un& upstream) : upstream_(upstream), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

  // Called from the accepting thread; epoll_ctl needs no lock.
  void adopt(int fd) { watch(EPOLL_CTL_ADD, fd, *new Client{fd}, 0, EPOLLIN); }

  [[noreturn]] void run() {
    std::array<epoll_event, 256> events;
    for (;;) {
      int ready = ::epoll_wait(epoll_.get(), events.data(), events.size(), -1);
      for (int e = 0; e < ready; ++e) {
        auto& c = *reinterpret_cast<Client*>(events[e].data.u64 & ~kUpstreamTag);
        if (c.closed) continue;
        if (events[e].data.u64 & kUpstreamTag) {
          on_call(c, events[e].events);
        } else {
          on_browser(c, events[e].events);
        }
      }
      // Freed only now: a later event of the same batch may name a closed client.
      for (Client* c : closed_) delete c;
      closed_.clear();
    }
  }

 private:
  void watch(int op, int fd, Client& c, std::uint64_t tag, std::uint32_t events) {
    epoll_event event{events | EPOLLET | EPOLLRDHUP, {.u64 = reinterpret_cast<std::uintptr_t>(&c) | tag}};
    ::epoll_ctl(epoll_.get(), op, fd, &event);
  }

  void on_browser(Client& c, std::uint32_t events) {
    if ((events & EPOLLOUT) && !c.reply_head.empty()) send_reply(c);
    if (!c.closed && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) &&
        read_available(c.fd, c.in, kRequestLimit, events & (EPOLLRDHUP | EPOLLHUP)) != ReadEnd::drained) {
      close_client(c);
    }
    serve(c);
  }

  // Serves the whole requests the browser has sent, one at a time, until one
  // waits for its call or its reply, or no whole request is left.
  void serve(Client& c) {
    while (!c.closed && c.request_size == 0) {
      HeadState state = parse_request_head(c.in.view(), c.head);
      if (state == HeadState::malformed || c.head.content_length > kRequestLimit) return close_client(c);
      if (state == HeadState::incomplete || c.in.filled < c.head.size + c.head.content_length) return;
      c.request_size = c.head.size + c.head.content_length;
      if (c.head.method == "POST" && c.head.target == "/rpc") {
        start_call(c);
      } else {
        reply(c, kNotFound, {});
      }
    }
  }

  void start_call(Client& c) {
    int probe = open_connection(upstream_);
    if (probe < 0) return reply(c, kBadGateway, {});
    ::close(probe);
    c.call = open_connection(upstream_);
    if (c.call < 0) return reply(c, kBadGateway, {});
    c.call_head.assign(kCallHead).append(std::to_string(c.head.content_length)).append("\r\n\r\n");
    c.call_sent = 0;
    c.answer.filled = 0;
    c.framer.reset();
    SendEnd sent = send_parts(c.call, {c.call_head, c.body()}, c.call_sent);
    if (sent == SendEnd::failed) return fail_call(c);
    watch(EPOLL_CTL_ADD, c.call, c, kUpstreamTag, sent == SendEnd::blocked ? EPOLLIN | EPOLLOUT : EPOLLIN);
  }

  void on_call(Client& c, std::uint32_t events) {
    if (c.call < 0) return;
    if ((events & EPOLLOUT) && send_parts(c.call, {c.call_head, c.body()}, c.call_sent) == SendEnd::failed) {
      fail_call(c);
    } else if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
      read_answer(c, events & (EPOLLRDHUP | EPOLLHUP));
    }
    serve(c);  // the requests that came while the call was under way
  }

  void read_answer(Client& c, bool peer_done) {
    ReadEnd end = read_available(c.call, c.answer, kAnswerLimit, false);
    auto state = c.framer.parse(c.answer.view());
    // A whole answer is taken without reading on to the close, as the panel does.
    if (state == ResponseFramer::State::incomplete && end == ReadEnd::drained && peer_done) {
      end = read_available(c.call, c.answer, kAnswerLimit, true);
      state = c.framer.parse(c.answer.view());
    }
    if (state == ResponseFramer::State::incomplete && end == ReadEnd::drained) return;
    std::size_t start = c.framer.length_body_start();
    if (state != ResponseFramer::State::complete || c.framer.status() != 200 || start == std::string_view::npos)
      return fail_call(c);
    end_call(c);
    c.reply_head.assign(kReplyHead).append(std::to_string(c.framer.size() - start)).append("\r\n\r\n");
    reply(c, c.reply_head, c.answer.view().substr(start, c.framer.size() - start));
  }

  // Closing the call's socket also takes it out of the epoll set.
  void end_call(Client& c) {
    ::close(c.call);
    c.call = -1;
  }

  void fail_call(Client& c) {
    end_call(c);
    reply(c, kBadGateway, {});
  }

  void reply(Client& c, std::string_view head, std::string_view body) {
    if (head.data() != c.reply_head.data()) c.reply_head.assign(head);
    c.reply_body = body;
    c.reply_sent = 0;
    send_reply(c);
  }

  void send_reply(Client& c) {
    SendEnd sent = send_parts(c.fd, {c.reply_head, c.reply_body}, c.reply_sent);
    if (sent == SendEnd::failed) return close_client(c);
    if (sent == SendEnd::blocked) {
      if (!c.watching_out) watch(EPOLL_CTL_MOD, c.fd, c, 0, EPOLLIN | EPOLLOUT);
      c.watching_out = true;
      return;
    }
    // A socket left watched for EPOLLOUT would wake the loop each time the browser reads.
    if (c.watching_out) watch(EPOLL_CTL_MOD, c.fd, c, 0, EPOLLIN);
    c.watching_out = false;
    c.reply_head.clear();
    c.in.consume(c.request_size);
    c.request_size = 0;
  }

  // Taken out of the epoll set first: the accepting thread's epoll_ctl may
  // still hold the file, and close() would then leave it registered.
  void close_client(Client& c) {
    if (c.call >= 0) end_call(c);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    c.closed = true;
    closed_.push_back(&c);
  }

  sockaddr_un upstream_;
  Fd epoll_;
  std::vector<Client*> closed_;
};

}  // namespace

void start_floor_proxy(int listener, const std::string& upstream, std::size_t threads) {
  auto address = unix_address(upstream);
  // Leaked on purpose: the threads use them until the process ends.
  auto* workers = new std::vector<std::unique_ptr<Worker>>();
  for (std::size_t t = 0; t < threads; ++t) workers->push_back(std::make_unique<Worker>(*address));
  for (auto& worker : *workers) std::thread([&worker] { worker->run(); }).detach();
  accept_round_robin(listener, threads, [workers](std::size_t next, int fd) { (*workers)[next]->adopt(fd); });
}

}  // namespace vorn::bench
