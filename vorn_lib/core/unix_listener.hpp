#pragma once

#include <functional>
#include <string>

#include "core/failure.hpp"
#include "core/net.hpp"
#include "core/runtime.hpp"

namespace vorn {

// An accepted connection's socket, bound to its worker's context directly:
// no type-erased executor per connection.
using ClientSocket = unix_socket;

// Starts the task that serves one accepted connection, on the socket's context.
using ConnectionStarter = std::function<void(ClientSocket)>;

// Binds a Unix stream socket (non-blocking, close-on-exec) at `path` and
// listens with the largest backlog the system permits, on `context`.
Expected<unix_acceptor, Failure> bind_listener(net::io_context& context, const std::string& path);

// Which contexts the accepted connections go to: all of them in turn, or all
// but the accept loop's own, for a server whose clients connect for every
// request (the books stand-in sees two connections per panel call): its
// accepting thread then has nothing else to do.
enum class Placement { every_context, other_contexts };

// Accepts until cancelled, handing each connection to the runtime's next
// context. Every connection that is waiting is taken after one readiness
// wait. No failure ends the loop: a failed accept or hand-over is dropped
// (the descriptor closed), with a short pause when descriptors or memory ran
// out, so that the loop cannot spin.
task<void> accept_loop(unix_acceptor acceptor, Runtime& runtime, ConnectionStarter start,
                       Placement placement = Placement::every_context);

// The same loop for a TCP listener (vorn_books_bridge's loopback port).
using TcpConnectionStarter = std::function<void(tcp_socket)>;
task<void> accept_loop(tcp_acceptor acceptor, Runtime& runtime, TcpConnectionStarter start);

}  // namespace vorn
