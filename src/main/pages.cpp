#include "main/pages.hpp"

#include "pages/assets.hpp"

namespace vorn::ui {

namespace {
Response document(std::string_view content_type, std::string_view text) {
  Response response{http::status::ok, {}, std::string(text)};
  response.header("content-type", std::string(content_type));
  return response;
}

Response html(std::string_view text) { return document("text/html; charset=utf-8", text); }
}  // namespace

Response libraries_page() { return html(assets::libraries_page()); }
Response collections_page() { return html(assets::collections_page()); }
Response health_page() { return html(assets::health_page()); }
Response import_page() { return html(assets::import_page()); }
Response export_page() { return html(assets::export_page()); }
Response openrpc_document() { return document("application/json", assets::openrpc_document()); }

}  // namespace vorn::ui
