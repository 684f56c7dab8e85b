#pragma once

#include "core/net.hpp"
#include "core/unix_listener.hpp"
#include "methods.hpp"

namespace vorn::standin {

// Serves one connection until the client closes it or asks to: `POST /rpc`
// with a JSON-RPC body, one request after another (keep-alive).
net::awaitable<void> serve_connection(ClientSocket socket, Backend& backend);

}  // namespace vorn::standin
