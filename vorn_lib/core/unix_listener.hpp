#pragma once

#include <functional>
#include <string>

#include "core/failure.hpp"
#include "core/net.hpp"
#include "core/runtime.hpp"

namespace vorn {

// An accepted connection's socket, bound to its worker's context directly:
// no type-erased executor per connection.
using ClientSocket = net::basic_stream_socket<unix_stream, net::io_context::executor_type>;

// Starts the task that serves one accepted connection, on the socket's context.
using ConnectionStarter = std::function<void(ClientSocket)>;

// Binds a Unix stream socket (non-blocking, close-on-exec) at `path` and
// listens with the largest backlog the system permits, on `context`.
Expected<unix_stream::acceptor, Failure> bind_listener(net::io_context& context, const std::string& path);

// Accepts until cancelled, handing each connection to the runtime's next
// context. Every connection that is waiting is taken after one readiness
// wait. No failure ends the loop: a failed accept or hand-over is dropped
// (the descriptor closed), with a short pause when descriptors or memory ran
// out, so that the loop cannot spin.
net::awaitable<void> accept_loop(unix_stream::acceptor acceptor, Runtime& runtime, ConnectionStarter start);

// The same loop on every context of the runtime at once, on the one listening
// descriptor, until the runtime stops: no single thread accepts for all, and
// a server whose clients connect for every request is not held to the pace
// of one. Connections are still handed out round-robin, so a burst that one
// thread takes is spread all the same.
void accept_everywhere(unix_stream::acceptor acceptor, Runtime& runtime, ConnectionStarter start);

}  // namespace vorn
