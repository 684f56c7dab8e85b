#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::bench {

// What the floor proxy needs of a request's head.
struct RequestHead {
  std::string_view method;
  std::string_view target;
  std::size_t size = 0;  // up to and including the blank line
  std::size_t content_length = 0;
};

enum class HeadState { incomplete, complete, malformed };

// Reads the head at the start of buffer. A body framed otherwise than by one
// content-length (transfer-encoding, repeated lengths) is malformed here.
HeadState parse_request_head(std::string_view buffer, RequestHead& head);

}  // namespace vorn::bench
