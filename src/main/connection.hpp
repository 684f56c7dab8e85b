#pragma once

#include <cstddef>
#include <memory>

#include "core/net.hpp"
#include "core/unix_listener.hpp"
#include "main/router.hpp"

namespace vorn::ui {

// Serves one accepted connection with HTTP/1.0 and 1.1, requests one after
// another, until the client leaves or a request cannot be read. `cancel`'s
// slot is bound to the coroutine's completion: the watch emits it when the
// client of a call in flight has gone, which cancels the call's work.
task<void> serve_connection(ClientSocket socket, std::shared_ptr<const Router> router,
                            net::cancellation_signal& cancel);

// Serves `socket` on its executor as above, with a signal of its own.
void start_connection(ClientSocket socket, std::shared_ptr<const Router> router);

}  // namespace vorn::ui
