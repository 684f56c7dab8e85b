#pragma once

#include <string>
#include <string_view>

#include "common/fd.hpp"
#include "core/failure.hpp"

namespace vorn::bench {

// A stream connection to the Unix socket at path, or "cannot connect to
// <path>: <reason>" with the errno as the cause. A blocking connect waits while
// the listener's backlog is full.
Expected<Fd, Failure> connect_unix(const std::string& path);

// A non-blocking listener on path; whatever file was there is removed first.
Expected<Fd, Failure> listen_unix(const std::string& path);

void set_nonblocking(int fd, bool on = true);

// Writes all of bytes on a blocking descriptor; false on any failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace vorn::bench
