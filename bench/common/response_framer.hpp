#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::bench {

// Finds where one HTTP/1.x response ends in the bytes read so far: framed by
// content-length, by chunked coding, or by the end of the connection. Interim
// 1xx answers are skipped. Feed it the whole buffer of the current response
// each time more bytes arrive; it resumes where it stopped.
class ResponseFramer {
 public:
  enum class State { incomplete, complete, malformed };

  State parse(std::string_view buffer);
  // The connection ended; a response framed by its end is complete now.
  State finish(std::string_view buffer);
  void reset() { *this = ResponseFramer(); }

  int status() const { return status_; }
  // Bytes of the complete response, interim answers included.
  std::size_t size() const { return end_; }
  bool keep_alive() const { return keep_alive_ && body_ != Body::until_close; }
  // Where the body of a complete response framed by content-length starts; npos for other framings.
  std::size_t length_body_start() const { return body_ == Body::length ? cursor_ : std::string_view::npos; }

 private:
  enum class Body { length, chunked, until_close };

  State parse_head(std::string_view buffer);
  bool read_status_line(std::string_view line);
  bool read_header(std::string_view name, std::string_view value);
  State parse_chunks(std::string_view buffer);

  bool head_done_ = false;
  std::size_t head_start_ = 0;  // after skipped 1xx answers
  std::size_t cursor_ = 0;      // next byte to look at
  Body body_ = Body::until_close;
  std::size_t content_length_ = 0;
  int status_ = 0;
  bool keep_alive_ = true;
  std::size_t end_ = 0;
};

}  // namespace vorn::bench
