#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/net.hpp"

namespace vorn::openrpc {

// The most body bytes taken from a server for one answer. Real answers stay
// far below it (a whole library's export is a few MiB); without a bound, a
// server declaring or sending endless bytes would exhaust the panel's memory,
// and with it every other call in flight.
inline constexpr std::size_t max_answer_bytes = std::size_t{64} << 20;

// The most bytes of heads for one answer (interim heads and trailers
// included): a server's head is a few hundred bytes.
inline constexpr std::size_t max_answer_head_bytes = std::size_t{64} << 10;

// Reads one HTTP/1.x answer from the bytes a server sends, without copying
// the body more than once: the socket reads into `room()`, and the body is
// kept (or, when chunked, decoded) in place in the same buffer. Interim 1xx
// heads other than 101 are skipped. Memory grows with what arrives, never
// with what a head declares. Errors are Beast's HTTP error codes, so their
// texts read like the HTTP layer's.
class AnswerReader {
 public:
  enum class Step { More, Done, Failed };

  // Where the next bytes from the socket go: never empty while reading.
  net::mutable_buffer room();
  // `size` bytes arrived in `room()`; zero means the server ended the stream.
  Step arrived(std::size_t size);

  // The final head was read (later failures are the body's).
  bool head_read() const noexcept { return head_read_; }
  unsigned status() const noexcept { return status_; }
  const beast::error_code& error() const noexcept { return error_; }
  // The body, once `arrived` said Done.
  std::string take_body();

 private:
  enum class State { Head, Fixed, UntilEnd, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Failed };

  Step advance();
  bool step_head();
  bool step_body_bytes();
  bool step_chunk_size();
  bool step_chunk_end();
  bool step_trailers();
  bool read_head(std::string_view head);
  bool read_field(std::string_view line);
  void start_body();
  bool fail(http::error code);
  // The bytes received and not yet parsed.
  std::string_view unparsed() const noexcept { return {data_.data() + parsed_, filled_ - parsed_}; }

  std::string data_;  // the body [0, body_size_), parsed up to parsed_, filled up to filled_
  std::size_t body_size_ = 0;
  std::size_t parsed_ = 0;
  std::size_t filled_ = 0;
  std::size_t scanned_ = 0;     // unparsed bytes known to hold no end of head
  std::size_t head_bytes_ = 0;  // heads and trailers so far, against the head limit
  std::size_t remaining_ = 0;   // of a fixed body or of the current chunk
  std::size_t received_ = 0;
  State state_ = State::Head;
  unsigned status_ = 0;
  bool head_read_ = false;
  // Framing fields of the head being read.
  bool has_length_ = false;
  std::size_t length_ = 0;
  bool has_coding_ = false;
  bool chunked_ = false;
  beast::error_code error_;
};

}  // namespace vorn::openrpc
