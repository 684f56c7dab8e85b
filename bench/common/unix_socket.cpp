/*
 * Opens the two ends of a Unix stream socket as owned descriptors, and supplies the mode switch
 * and the full write that blocking users need. Failures carry the errno, except in write_all,
 * which reduces them to false, and set_nonblocking, which reports none.
 */
#include "common/unix_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/unix_socket.hpp"

namespace vorn::bench {

Expected<Fd, Failure> connect_unix(const std::string& path) {
  auto refused = [&path](int error) { return fail_errno("cannot connect to " + path, error); };
  auto address = unix_address(path);
  if (!address) return refused(address.error().value());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return refused(errno);
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno != EINTR) return refused(errno);
  }
  return fd;
}

Expected<Fd, Failure> listen_unix(const std::string& path) {
  ::unlink(path.c_str());
  auto fd = listen_unix_fd(path);
  if (!fd) return unexpected(fd.error());
  return Fd(*fd);
}

void set_nonblocking(int fd, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // send may take only part of the bytes, so the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace vorn::bench
