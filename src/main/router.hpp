#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/net.hpp"
#include "main/request_parser.hpp"
#include "main/response.hpp"
#include "main/ui_server_state.hpp"

namespace vorn::ui {

// A route whose answer depends on the request. The head alone may refuse it
// before a body byte is read (`refuse_from_head`); otherwise the connection
// reads the body, at most `body_limit` (413 beyond), and awaits `answer`. The
// connection ends the answer early when the client leaves.
struct Handler {
  std::optional<Response> (*refuse_from_head)(const RequestHead& head, const UiServerState& state);
  task<Response> (*answer)(const RequestHead& head, std::string body, const UiServerState& state);
  std::size_t body_limit = max_request_body;
};

// Where a request goes: a fixed, prepared answer or a handler.
using Route = std::variant<const PreparedResponse*, const Handler*>;

// The route table. Every answer that does not depend on the request is
// prepared when the table is built; the router is immutable once shared by
// the connections, and what changes with the second lives in each context
// (DatedCopy; docs/threads.md).
class Router {
 public:
  explicit Router(UiServerStatePtr state);

  // Paths match exactly; the query string plays no part.
  Route route(http::verb method, std::string_view target) const;
  const UiServerState& state() const noexcept { return *state_; }
  const DatedAnswers& dated() const noexcept { return dated_; }

  // Building the table. `path` must outlive the router; HEAD follows GET;
  // OPTIONS gets `options` (a preflight or the 405), other methods
  // `not_allowed`.
  const PreparedResponse* prepare(Response response);
  void add(std::string_view path, http::verb method, Route answer, const PreparedResponse* options,
           const PreparedResponse* not_allowed);

 private:
  struct PathRoutes {
    std::string_view path;
    http::verb method;
    Route answer;
    const PreparedResponse* options;
    const PreparedResponse* not_allowed;
  };

  UiServerStatePtr state_;
  BodyFile bodies_;
  DatedAnswers dated_;
  std::vector<std::unique_ptr<PreparedResponse>> prepared_;
  std::vector<PathRoutes> paths_;
  const PreparedResponse* not_found_;
};

// The panel's table: the pages, their assets in local mode, the OpenRPC
// document and the JSON-RPC proxy.
std::shared_ptr<const Router> build_router(UiServerStatePtr state);

}  // namespace vorn::ui
