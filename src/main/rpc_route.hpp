#pragma once

#include "main/router.hpp"

namespace vorn::ui {

// POST /rpc: a JSON body of at most max_request_body, in UTF-8, forwarded
// to the books server (its call and reply made by rpc_proxy); the reply goes
// out as application/json with status 200.
extern const Handler rpc_route;

}  // namespace vorn::ui
