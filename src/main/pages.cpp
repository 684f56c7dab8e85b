/*
 * Wraps texts from the assets in 200 answers: each function picks its text and passes it to one
 * shared helper, which copies it into the body and sets the content type.
 */
#include "main/pages.hpp"

#include "assets.hpp"

namespace vorn::ui {

namespace {
Response document(std::string_view content_type, std::string_view text) {
  Response response{http::status::ok, {}, std::string(text)};
  response.header("content-type", content_type);
  return response;
}

Response html(std::string_view text) { return document("text/html; charset=utf-8", text); }
}  // namespace

Response libraries_page(AssetMode mode) { return html(assets::libraries_page(mode)); }
Response collections_page(AssetMode mode) { return html(assets::collections_page(mode)); }
Response health_page(AssetMode mode) { return html(assets::health_page(mode)); }
Response import_page(AssetMode mode) { return html(assets::import_page(mode)); }
Response export_page(AssetMode mode) { return html(assets::export_page(mode)); }
Response openrpc_document() { return document("application/json", assets::openrpc_document()); }

Response vendor_file(const assets::VendorFile& file) {
  Response response = document(file.content_type, file.bytes);
  // Only vendor files get this header: 31536000 seconds is 365 days, so changed bytes under an
  // unchanged path would not reach browsers holding the old ones.
  response.header("cache-control", "public, max-age=31536000, immutable");
  return response;
}

}  // namespace vorn::ui
