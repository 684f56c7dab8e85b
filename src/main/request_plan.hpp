#pragma once

#include <cstddef>

#include "main/request_parser.hpp"

namespace vorn::ui {

// What happens to a request's body once its head is read.
enum class BodyStep {
  none,       // none comes
  read,       // read whole (collected by a handler, dropped for a prepared answer)
  left,       // left unread: a prepared answer has no use for a body it was asked to wait for
  too_large,  // its declared length is beyond the route's limit: 413, unread
};

// The per-request decisions, from the head alone.
struct RequestPlan {
  BodyStep body = BodyStep::none;
  bool send_continue = false;  // 100 Continue before the body is read
  bool keep_alive = true;      // the connection goes on after the answer
  bool head_only = false;      // HEAD: the answer's head alone
};

// `keep_alive` is what the request asks for (its version and Connection
// field), `body_pending` whether a body follows the head, `body_limit` the
// route's, `prepared` whether the route answers prepared bytes (which need
// no body) rather than a handler's work.
RequestPlan plan(const RequestHead& head, bool keep_alive, bool body_pending, std::size_t body_limit, bool prepared);

}  // namespace vorn::ui
