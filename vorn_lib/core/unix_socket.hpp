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

// The address of a Unix socket at `path`; nothing when it cannot hold the path.
inline std::optional<sockaddr_un> unix_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A non-blocking, close-on-exec stream socket bound at `path` and listening
// with the largest backlog the kernel permits (it caps the value itself); the
// descriptor, or "Cannot listen on <path>: " and the system's words.
inline Expected<int, Failure> listen_unix_fd(const std::string& path) {
  const std::string context = "Cannot listen on " + path;
  auto address = unix_address(path);
  if (!address) return fail_errno(context, ENAMETOOLONG);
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
