#pragma once

#include <chrono>
#include <string>

#include "core/limits.hpp"
#include "core/net.hpp"
#include "core/openrpc/transport/openrpc_error.hpp"

namespace vorn::openrpc {

// The Connection error "Failed to connect to <path>: <the system's reason>".
OpenRpcError connect_failure(const std::string& socket_path, int error);

// Connects the non-blocking Unix stream socket `fd` to `socket_path`,
// retrying after short, growing pauses while the server's queue is full, for
// at most `connect_busy_limit`. The failure is the Connection error
// "Failed to connect to <path>: <the system's reason>".
net::awaitable<RpcResult<void>> connect_unix(int fd, const std::string& socket_path);

// A stream connection to the Unix socket at `socket_path`, or the failure of
// `connect_unix`.
net::awaitable<RpcResult<unix_stream::socket>> open_stream(const std::string& socket_path);

}  // namespace vorn::openrpc
