#pragma once

#include <algorithm>
#include <cstddef>

#include "core/net.hpp"

// The relay's reads and writes on either side, for a socket of either kind.
namespace vorn::bridge {

// What one read takes at most: a body passes through in pieces of this size.
inline constexpr std::size_t read_piece = 64 * 1024;

// Reads what `socket` has into `buffer`; buffer_overflow once the buffer is
// full (a head, a chunk-size line or a trailer beyond its bound).
template <class Socket>
task<beast::error_code> read_more(Socket& socket, beast::flat_buffer& buffer) {
  std::size_t room = std::min(read_piece, buffer.max_size() - buffer.size());
  if (room == 0) co_return http::error::buffer_overflow;
  auto [ec, n] = co_await socket.async_read_some(buffer.prepare(room), deferred_tuple);
  buffer.commit(n);
  co_return ec;
}

// A head read through `buffer` until `parser` has it whole: end_of_stream
// when the peer left before a byte of it, header_limit when it does not fit.
template <class Socket, class Parser>
task<beast::error_code> read_head(Socket& socket, beast::flat_buffer& buffer, Parser& parser) {
  for (;;) {
    if (buffer.size() != 0) {
      beast::error_code ec;
      std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec != http::error::need_more) co_return ec;
    }
    auto ec = co_await read_more(socket, buffer);
    if (ec == net::error::eof) co_return parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
    if (ec == http::error::buffer_overflow) co_return http::error::header_limit;
    if (ec) co_return ec;
  }
}

// Writes all of `buffers` to a non-blocking socket: at once where the socket
// takes them, the usual case, with no operation queued and no turn of the
// event loop; what is left, once it can.
template <class Socket, class Buffers>
task<beast::error_code> write_all(Socket& socket, const Buffers& buffers) {
  beast::error_code ec;
  std::size_t written = socket.write_some(buffers, ec);
  if (ec == net::error::would_block) ec = {};
  if (ec) co_return ec;
  beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(written);
  if (beast::buffer_bytes(rest) == 0) co_return ec;
  auto [error, _] = co_await net::async_write(socket, rest, deferred_tuple);
  co_return error;
}

inline net::const_buffer first_bytes(const beast::flat_buffer& buffer, std::size_t n) {
  return net::buffer(buffer.data().data(), n);
}

inline void close(auto& socket) {
  beast::error_code ignored;
  socket.close(ignored);
}

}  // namespace vorn::bridge
