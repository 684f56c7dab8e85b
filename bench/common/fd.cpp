/*
 * Closes the descriptor held, if there is one, before taking over the new one.
 */
#include "common/fd.hpp"

#include <unistd.h>

namespace vorn::bench {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace vorn::bench
