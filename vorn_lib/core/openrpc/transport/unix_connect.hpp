#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/limits.hpp"
#include "core/net.hpp"
#include "core/openrpc/transport/openrpc_error.hpp"

namespace vorn::openrpc {

// The Connection error "Failed to connect to <path>: <the system's reason>".
OpenRpcError connect_failure(const std::string& socket_path, int error);

// Connects the non-blocking Unix stream socket `fd` to `socket_path` with
// one connect(2); nothing when the server's queue is full, which only
// `connect_unix` waits out. So a connection that is taken at once costs the
// caller no coroutine of its own:
//   auto connected = connect_at_once(fd, path);
//   if (!connected) connected = co_await connect_unix(fd, path);
// The failure is the Connection error "Failed to connect to <path>: <the
// system's reason>".
std::optional<RpcResult<void>> connect_at_once(int fd, const std::string& socket_path);

// The same, retrying after short, growing pauses while the server's queue is
// full, for at most `connect_busy_limit`.
task<RpcResult<void>> connect_unix(int fd, const std::string& socket_path);

// A non-blocking stream socket of `executor`, not yet connected.
RpcResult<unix_socket> open_stream(const executor& on, const std::string& socket_path);

}  // namespace vorn::openrpc
