#pragma once

#include <memory>

#include "core/unix_listener.hpp"
#include "main/router.hpp"

namespace vorn::ui {

// Holds an idle keep-alive connection without its coroutine frames: its
// socket, its router and one wait, about 750 bytes in all instead of about
// 1,900. When the client speaks again the connection is served anew.
void park(ClientSocket socket, std::shared_ptr<const Router> router);

}  // namespace vorn::ui
