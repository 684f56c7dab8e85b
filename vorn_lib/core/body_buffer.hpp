#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/net.hpp"

namespace vorn {

// Beast reads into what the buffer has room for, and never less than 512
// bytes: a buffer that only ever held a head would read a 2 MiB body 512
// bytes at a time, each read a trip through the reactor. Room for up to one
// large read is made when more body is due than the buffer holds; small
// bodies, which come with their head, cost nothing.
inline void make_room_for_body(beast::flat_buffer& buffer, std::uint64_t body_bytes) {
  constexpr std::size_t largest_read = 64 * 1024;
  if (body_bytes <= buffer.size()) return;
  auto due = static_cast<std::size_t>(std::min<std::uint64_t>(body_bytes - buffer.size(), largest_read));
  buffer.reserve(buffer.size() + due);
}

}  // namespace vorn
