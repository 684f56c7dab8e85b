#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorn::testing {

// A books server or tanir for tests: a real Unix socket in a short temporary
// directory, served by a thread of its own, taking connections one after
// another. It keeps the raw bytes each connection brought and answers each
// whole request (head and content-length body) with the next scripted
// reply, else with what the responder makes of it. A connection that closes
// without a request (a probe) uses up nothing.
class FakePeer {
 public:
  enum class Then { Answer, Close, Hold };
  struct Reply {
    Then then = Then::Answer;
    std::string bytes;  // sent as they stand, for Answer
  };
  struct Request {
    std::string head;  // up to and without the empty line
    std::string body;
  };
  using Responder = std::function<Reply(const Request&)>;
  struct Connection {
    std::string received;
    bool peer_closed = false;  // the client closed its end
  };

  explicit FakePeer(Responder responder = {}, int backlog = 16) : responder_(std::move(responder)) {
    char pattern[] = "/tmp/vt-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    path_ = dir_ + "/peer.sock";
    listener_ = listen_unix(path_, backlog);
    if (::pipe(wake_) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { serve(); });
  }

  ~FakePeer() {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    std::filesystem::remove_all(dir_);
  }
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

  void script(Reply reply) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(reply));
  }

  std::vector<Connection> finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // The bodies of the requests answered so far, in order.
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

  std::size_t requests_seen() {
    std::lock_guard lock(mutex_);
    return bodies_.size();
  }

  // Waits until `done` holds for the finished connections, at most `limit`.
  bool wait_for(const std::function<bool(const std::vector<Connection>&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(finished_); });
  }

  // A listening Unix socket at `path`, for peers that never accept.
  static int listen_unix(const std::string& path, int backlog) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    return fd;
  }

 private:
  // Waits until `fd` can be read; false when the peer is being shut down.
  bool readable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return !(fds[1].revents & POLLIN);
  }

  static std::size_t declared_length(std::string head) {
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto at = head.find("content-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
  }

  // Reads one whole request; false at end of stream.
  bool read_request(int fd, Connection& connection, Request& request) {
    for (;;) {
      auto head_end = connection.received.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        request.head = connection.received.substr(0, head_end);
        std::size_t length = declared_length(request.head);
        if (connection.received.size() >= head_end + 4 + length) {
          request.body = connection.received.substr(head_end + 4, length);
          return true;
        }
      }
      if (!readable(fd)) return false;
      char chunk[65536];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) {
        connection.peer_closed = true;
        return false;
      }
      connection.received.append(chunk, n);
    }
  }

  void hold(int fd, Connection& connection) {
    char chunk[4096];
    while (readable(fd)) {
      if (::read(fd, chunk, sizeof chunk) <= 0) {
        connection.peer_closed = true;
        return;
      }
    }
  }

  Reply next_reply(const Request& request) {
    std::unique_lock lock(mutex_);
    bodies_.push_back(request.body);
    if (!scripts_.empty()) {
      Reply reply = std::move(scripts_.front());
      scripts_.pop_front();
      return reply;
    }
    lock.unlock();
    if (responder_) return responder_(request);
    return {Then::Answer, "HTTP/1.1 500 Internal Server Error\r\ncontent-length: 9\r\n\r\nno script"};
  }

  void answer(int fd, Connection& connection, const Request& request) {
    Reply reply = next_reply(request);
    changed_.notify_all();
    if (reply.then == Then::Hold) return hold(fd, connection);
    if (reply.then == Then::Close) return;
    for (std::size_t sent = 0; sent < reply.bytes.size();) {
      ssize_t n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
  }

  void serve() {
    while (readable(listener_)) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Connection connection;
      Request request;
      if (read_request(fd, connection, request)) answer(fd, connection, request);
      ::close(fd);
      {
        std::lock_guard lock(mutex_);
        finished_.push_back(std::move(connection));
      }
      changed_.notify_all();
    }
  }

  Responder responder_;
  std::string dir_;
  std::string path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Reply> scripts_;
  std::vector<Connection> finished_;
  std::vector<std::string> bodies_;
};

// An HTTP answer framed by content-length; `fields` are extra header lines,
// each ending in CRLF.
inline std::string http_answer(std::string_view status_line, std::string_view body, std::string_view fields = {}) {
  return std::string(status_line) + "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n" +
         std::string(fields) + "\r\n" + std::string(body);
}

inline FakePeer::Reply answer_with(std::string bytes) { return {FakePeer::Then::Answer, std::move(bytes)}; }

}  // namespace vorn::testing
