#pragma once

#include <memory>

#include "bridge/answers.hpp"
#include "core/net.hpp"

namespace vorn::bridge {

// Serves one client connection on its socket's context until either side
// ends it: each request is judged by its head (bridge/auth), answered by the
// bridge or relayed to the panel over a Unix connection of its own, which is
// kept from request to request and opened again when the panel has closed it.
void start_relay(tcp_socket client, std::shared_ptr<const BridgeState> state);

}  // namespace vorn::bridge
