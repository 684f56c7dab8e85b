/*
 * Builds the panel's route table once and then matches each request against it. build_router
 * prepares the shared preflight and 405 answers first, then adds the paths that point at them, and
 * returns the router as const. From then on route only reads the table, handing back a prepared
 * answer or a handler.
 */
#include "main/router.hpp"

#include "main/cors.hpp"
#include "main/pages.hpp"
#include "main/rpc_route.hpp"

namespace vorn::ui {

namespace {
Response not_allowed(std::string_view allow) {
  Response response{http::status::method_not_allowed, {}, {}};
  response.header("allow", allow);
  return response;
}
}  // namespace

// not_found_ is declared last in the class, so the body file, dated answers and prepared_ that
// prepare uses already exist here.
Router::Router(UiServerStatePtr state)
    : state_(std::move(state)), not_found_(prepare(Response{http::status::not_found, {}, {}})) {}

Route Router::route(http::verb method, std::string_view target) const {
  // Without a '?', find gives npos and substr keeps the whole target.
  std::string_view path = target.substr(0, target.find('?'));
  for (const auto& entry : paths_) {
    if (entry.path != path) continue;
    if (method == entry.method || (method == http::verb::head && entry.method == http::verb::get)) {
      return entry.answer;
    }
    // The first entry with the path decides, so a second one for the same path would never be
    // reached: GET /rpc?x=1 finds the POST entry and gets its 405.
    return method == http::verb::options ? entry.options : entry.not_allowed;
  }
  return not_found_;
}

const PreparedResponse* Router::prepare(Response response) {
  // Held by unique_ptr, so the pointers handed out stay valid when the vector grows.
  prepared_.push_back(std::make_unique<PreparedResponse>(std::move(response), bodies_, dated_));
  return prepared_.back().get();
}

void Router::add(std::string_view path, http::verb method, Route answer, const PreparedResponse* options,
                 const PreparedResponse* not_allowed) {
  paths_.push_back({path, method, answer, options, not_allowed});
}

std::shared_ptr<const Router> build_router(UiServerStatePtr state) {
  auto router = std::make_shared<Router>(std::move(state));
  auto prepare = [&](Response response) { return router->prepare(std::move(response)); };

  const auto* page_preflight = prepare(cors_preflight());
  const auto* page_not_allowed = prepare(with_cors(not_allowed("GET,HEAD")));
  const AssetMode mode = router->state().assets;
  for (const auto& page : assets::pages()) {
    router->add(page.path, http::verb::get, prepare(with_cors(ui::page(page, mode))), page_preflight, page_not_allowed);
  }

  const auto* document_not_allowed = prepare(not_allowed("GET,HEAD"));
  // Only pages that load Bootstrap from here have it served here.
  if (mode == AssetMode::local) {
    for (const auto& file : assets::vendor_files()) {
      router->add(file.path, http::verb::get, prepare(vendor_file(file)), document_not_allowed, document_not_allowed);
    }
  }
  router->add("/openrpc.json", http::verb::get, prepare(openrpc_document()), document_not_allowed,
              document_not_allowed);
  const auto* rpc_not_allowed = prepare(not_allowed("POST"));
  router->add("/rpc", http::verb::post, &rpc_route, rpc_not_allowed, rpc_not_allowed);
  return router;
}

}  // namespace vorn::ui
