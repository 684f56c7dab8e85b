#pragma once

#include "core/net.hpp"
#include "core/runtime.hpp"
#include "supervisor.hpp"

namespace vorn::tanir_standin {

// Accepts until cancelled, serving each connection in a task of its own:
// JSON-RPC over HTTP/1.1, POST /rpc only.
task<void> serve_rpc(unix_acceptor acceptor, Runtime& runtime, Supervisor& supervisor);

}  // namespace vorn::tanir_standin
