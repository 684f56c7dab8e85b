#include "main/router.hpp"

#include "main/cors.hpp"
#include "main/pages.hpp"

namespace vorn::ui {

namespace {
Response not_allowed(std::string_view allow) {
  Response response{http::status::method_not_allowed, {}, {}};
  response.header("allow", std::string(allow));
  return response;
}
}  // namespace

Route Router::route(http::verb method, std::string_view target) const {
  std::string_view path = target.substr(0, target.find('?'));
  for (const auto& entry : paths_) {
    if (entry.path != path) continue;
    if (method == entry.method || (method == http::verb::head && entry.method == http::verb::get)) {
      return {entry.answer};
    }
    return {method == http::verb::options ? entry.options : entry.not_allowed};
  }
  return {not_found_};
}

std::shared_ptr<const Router> build_router(UiServerStatePtr state) {
  auto router = std::make_shared<Router>();
  router->state_ = std::move(state);
  auto prepare = [&](Response response) {
    router->prepared_.push_back(std::make_unique<PreparedResponse>(std::move(response)));
    return router->prepared_.back().get();
  };

  const auto* page_preflight = prepare(cors_preflight());
  const auto* page_not_allowed = prepare(with_cors(not_allowed("GET,HEAD")));
  const AssetMode mode = router->state_->assets;
  struct Page {
    std::string_view path;
    Response (*handler)(AssetMode);
  };
  for (auto [path, handler] : {Page{"/", libraries_page}, Page{"/collections", collections_page},
                               Page{"/health", health_page}, Page{"/import", import_page},
                               Page{"/export", export_page}}) {
    router->paths_.push_back(
        {path, http::verb::get, prepare(with_cors(handler(mode))), page_preflight, page_not_allowed});
  }

  const auto* document_not_allowed = prepare(not_allowed("GET,HEAD"));
  // Only pages that load Bootstrap from here have it served here.
  if (mode == AssetMode::local) {
    for (const auto& file : assets::vendor_files()) {
      router->paths_.push_back({file.path, http::verb::get, prepare(vendor_file(file)), document_not_allowed,
                                document_not_allowed});
    }
  }
  router->paths_.push_back({"/openrpc.json", http::verb::get, prepare(openrpc_document()), document_not_allowed,
                            document_not_allowed});
  const auto* rpc_not_allowed = prepare(not_allowed("POST"));
  router->paths_.push_back({"/rpc", http::verb::post, nullptr, rpc_not_allowed, rpc_not_allowed});

  router->not_found_ = prepare(Response{http::status::not_found, {}, {}});
  return router;
}

}  // namespace vorn::ui
