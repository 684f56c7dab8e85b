#pragma once

#include <string>
#include <string_view>

#include "common/fd.hpp"
#include "core/failure.hpp"

namespace vorn::bench {

// A stream connection to the Unix socket at path, or the errno of the failure.
// A blocking connect waits while the listener's backlog is full.
Expected<Fd, int> connect_unix(const std::string& path);

// A non-blocking listener on path; whatever file was there is removed first.
Expected<Fd, Failure> listen_unix(const std::string& path);

void set_nonblocking(int fd, bool on = true);

// Writes all of bytes on a blocking descriptor; false on any failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace vorn::bench
