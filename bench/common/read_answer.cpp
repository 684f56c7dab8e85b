/*
 * Gathers what the socket delivers in one growing buffer and shows all of it to a ResponseFramer
 * after each read, until that calls the response complete or malformed.
 */
#include "common/read_answer.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "common/response_framer.hpp"

namespace vorn::bench {

Expected<Answer, Failure> read_answer(int fd) {
  std::string in;
  ResponseFramer framer;
  char chunk[16 * 1024];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_errno("read failed", errno);
    in.append(chunk, static_cast<std::size_t>(n));
    // A read of 0 bytes is the peer's close, which completes only a body framed by it.
    auto state = n == 0 ? framer.finish(in) : framer.parse(in);
    if (state == ResponseFramer::State::malformed) return fail("malformed or cut answer");
    if (state == ResponseFramer::State::complete) return Answer{framer.status(), framer.keep_alive() && n > 0};
  }
}

}  // namespace vorn::bench
