#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::bench {

// Bytes read from one peer so far, in storage that doubles as it fills, up to a bound.
struct Inbox {
  std::string storage;  // its size is the room; the first `filled` bytes are read
  std::size_t filled = 0;

  std::string_view view() const { return {storage.data(), filled}; }
  // Drops the first n bytes, keeping what follows them.
  void consume(std::size_t n);
};

enum class ReadEnd { drained, closed, failed, full };

// Reads from a non-blocking descriptor until a read comes back short (the
// socket held no more then), the peer closes, a read fails, or the inbox
// would pass limit bytes. Once the peer has shut its side (`peer_done`, from
// EPOLLRDHUP), a short read is not the end: the close that follows the last
// bytes gives no edge of its own, so reading goes on to it.
ReadEnd read_available(int fd, Inbox& inbox, std::size_t limit, bool peer_done);

enum class SendEnd { done, blocked, failed };

// Sends what follows the first `sent` bytes of the two parts together,
// advancing sent; blocked when the socket takes no more now.
SendEnd send_parts(int fd, std::array<std::string_view, 2> parts, std::size_t& sent);

}  // namespace vorn::bench
