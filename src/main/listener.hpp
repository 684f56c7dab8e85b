#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/net.hpp"
#include "main/router.hpp"
#include "core/runtime.hpp"

namespace vorn::ui {

// Binds a Unix stream socket (non-blocking, close-on-exec) at `path` and
// listens with the largest backlog the system permits; nothing on failure.
std::optional<unix_stream::acceptor> bind_listener(net::io_context& context, const std::string& path);

// Accepts for ever, handing each connection to the runtime's next context.
net::awaitable<void> accept_loop(unix_stream::acceptor acceptor, std::shared_ptr<const Router> router,
                                 Runtime& runtime);

}  // namespace vorn::ui
