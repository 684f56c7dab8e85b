#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "core/failure.hpp"

namespace vorn {

// The address of a Unix socket at `path`, or the errno that says why there
// is none: ENOENT for the empty path, whose all-zero address Linux reads as
// the abstract socket of 107 NUL bytes that any local user can bind, and
// ENAMETOOLONG for a path the address cannot hold.
inline Expected<sockaddr_un, std::error_code> unix_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty()) return unexpected(std::error_code(ENOENT, std::generic_category()));
  if (path.size() >= sizeof address.sun_path) return unexpected(std::error_code(ENAMETOOLONG, std::generic_category()));
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Whether something listens at `path`: a connection is taken, or would be
// once the listener's full queue moves. Nothing is sent.
inline bool unix_socket_answers(const std::string& path) {
  auto address = unix_address(path);
  if (!address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 || errno == EAGAIN;
  ::close(fd);
  return answers;
}

// A non-blocking, close-on-exec stream socket bound at `path` and listening
// with the largest backlog the kernel permits (it caps the value itself); the
// descriptor, or "Cannot listen on <path>: " and the system's words.
inline Expected<int, Failure> listen_unix_fd(const std::string& path) {
  const std::string context = "Cannot listen on " + path;
  auto address = unix_address(path);
  if (!address) return fail_errno(context, address.error().value());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_errno(context, errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, INT_MAX) != 0) {
    int error = errno;
    ::close(fd);
    return fail_errno(context, error);
  }
  return fd;
}

}  // namespace vorn
