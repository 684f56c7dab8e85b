#pragma once

#include <optional>

#include "core/net.hpp"
#include "core/unix_listener.hpp"
#include "main/response.hpp"

namespace vorn::ui {

// The answer to a head that cannot be read: 431 for one too large, else 400.
// None when there is nobody to tell: the client left before a whole head,
// or the socket failed.
std::optional<Response> head_refusal(beast::error_code ec);

// The answer to a body that cannot be had: 413 for one too large, else 400
// (malformed, or cut short by a half close). None after a socket failure.
std::optional<Response> body_refusal(beast::error_code ec);

// Ends sending, then reads and drops what the client still sends, for a
// short while: unread request bytes would make the close a reset that cuts
// off the answer.
task<void> linger_close(ClientSocket& socket);

}  // namespace vorn::ui
