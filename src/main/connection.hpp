#pragma once

#include <cstddef>
#include <memory>

#include "core/net.hpp"
#include "core/unix_listener.hpp"
#include "main/router.hpp"

namespace vorn::ui {

// Serves one accepted connection with HTTP/1.0 and 1.1, requests one after
// another, until the client leaves or a request cannot be read.
net::awaitable<void> serve_connection(ClientSocket socket, std::shared_ptr<const Router> router);

}  // namespace vorn::ui
