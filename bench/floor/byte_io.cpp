/*
 * Moves bytes between non-blocking sockets and memory, and reports why it stopped so that an epoll
 * loop knows what to wait for. Progress lives with the caller, in the inbox and in sent, so a
 * later call resumes where this one left off.
 */
#include "floor/byte_io.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn::bench {

namespace {

constexpr std::size_t kFirstRoom = 4096;

}  // namespace

// n must not exceed filled; storage keeps its size, so the room is reused.
void Inbox::consume(std::size_t n) {
  std::memmove(storage.data(), storage.data() + n, filled - n);
  filled -= n;
}

ReadEnd read_available(int fd, Inbox& inbox, std::size_t limit, bool peer_done) {
  for (;;) {
    if (inbox.filled == inbox.storage.size()) {
      if (inbox.filled >= limit) return ReadEnd::full;
      // Grows from 0 to 4096, then 8192 and so on, capped at limit. Room is thus never 0, and a
      // recv of 0 can only mean the close.
      inbox.storage.resize(std::min(limit, std::max(kFirstRoom, 2 * inbox.storage.size())));
    }
    std::size_t room = inbox.storage.size() - inbox.filled;
    ssize_t n = ::recv(fd, inbox.storage.data() + inbox.filled, room, 0);
    if (n > 0) {
      inbox.filled += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < room && !peer_done) return ReadEnd::drained;
      continue;
    }
    if (n == 0) return ReadEnd::closed;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? ReadEnd::drained : ReadEnd::failed;
  }
}

SendEnd send_parts(int fd, std::array<std::string_view, 2> parts, std::size_t& sent) {
  for (;;) {
    std::size_t skip = sent;
    std::array<iovec, 2> vectors{};
    std::size_t count = 0;
    for (std::string_view part : parts) {
      // Spreads sent over the parts: with parts of 100 and 50 bytes and 120 sent, the first is
      // left out and the second starts at 20, with 30 to go.
      std::size_t skipped = std::min(skip, part.size());
      skip -= skipped;
      if (skipped < part.size()) vectors[count++] = {const_cast<char*>(part.data() + skipped), part.size() - skipped};
    }
    if (count == 0) return SendEnd::done;
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN ? SendEnd::blocked : SendEnd::failed;
  }
}

}  // namespace vorn::bench
