#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "main/response.hpp"
#include "main/ui_server_state.hpp"

namespace vorn::ui {

// Where a request goes: a fixed, prepared answer, or the JSON-RPC proxy.
struct Route {
  const PreparedResponse* fixed = nullptr;  // null: the proxy
};

// The route table. Every answer that does not depend on the request body is
// prepared when the router is built; the router is immutable afterwards and
// shared by every connection.
class Router {
 public:
  // Paths match exactly; the query string plays no part.
  Route route(http::verb method, std::string_view target) const;
  const UiServerState& state() const noexcept { return *state_; }

 private:
  friend std::shared_ptr<const Router> build_router(UiServerStatePtr state);

  struct PathRoutes {
    std::string_view path;
    http::verb method;                 // GET (HEAD follows it) or POST
    const PreparedResponse* answer;    // null for the proxy
    const PreparedResponse* options;   // OPTIONS: preflight or the 405
    const PreparedResponse* not_allowed;
  };

  UiServerStatePtr state_;
  std::vector<std::unique_ptr<PreparedResponse>> prepared_;
  std::vector<PathRoutes> paths_;
  const PreparedResponse* not_found_ = nullptr;
};

std::shared_ptr<const Router> build_router(UiServerStatePtr state);

}  // namespace vorn::ui
