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
// one connect(2); nothing when the server's queue is full. The failure is
// the Connection error "Failed to connect to <path>: <the system's reason>".
std::optional<RpcResult<void>> connect_at_once(int fd, const std::string& socket_path);

// A non-blocking stream socket of `executor`, not yet connected.
RpcResult<unix_socket> open_stream(const executor& on, const std::string& socket_path);

}  // namespace vorn::openrpc
