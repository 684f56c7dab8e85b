#pragma once

#include "core/net.hpp"
#include "supervisor.hpp"

namespace vorn::tanir_standin {

// Accepts connections for as long as the acceptor is open; each connection
// is served in a task of its own: HTTP/1.1, POST /rpc only.
net::awaitable<void> accept_loop(unix_stream::acceptor& acceptor, Supervisor& supervisor);

}  // namespace vorn::tanir_standin
