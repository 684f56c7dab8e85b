#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/net.hpp"
#include "core/openrpc/transport/openrpc_error.hpp"

// How every outgoing call reaches its server on a Unix socket, for
// OpenRpcTransport (its connect probes, each call posts) and the /rpc route
// (a probe and a post per browser call) alike. Each connection is made at
// once where the server's queue has room, else after waiting for room, for
// at most `connect_busy_limit`. Every failure comes back as a value, one
// thrown below (memory running out, say) as the Transport error of `thrown`.
namespace vorn::openrpc {

// Shows that something listens on the socket: a connection opened and closed
// without a byte sent.
task<RpcResult<void>> probe(const std::string& socket_path);

// One HTTP/1.1 POST over a fresh connection to a Unix socket; the whole
// response body of a 2xx answer (at most `max_answer_bytes`), or the failure.
// No time limit is set: the caller bounds the wait by cancelling, which
// closes the connection at once. Both paths must outlive the awaited call.
task<RpcResult<std::string>> http_post(const std::string& socket_path, std::string_view request_path, std::string body);

// Connects the non-blocking Unix stream socket `fd`, or where it is -1 the
// probe's own, a plain system call's that the reactor never hears of: at
// once where the server's queue has room, else retrying after short, growing
// pauses while it is full, for at most `connect_busy_limit`. Only a
// connection that waits makes a timer. The one coroutine of both the probe
// and the call's connection, so that a connection taken at once costs no
// other.
task<RpcResult<void>> connect_soon(int fd, const std::string& socket_path);

// A call that failed by an exception, said on stderr like a broken
// connection, since no logger is at hand here.
OpenRpcError thrown(const std::exception& error);

}  // namespace vorn::openrpc
