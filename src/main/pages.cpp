/*
 * Builds the fixed answers from texts held in assets. Each goes through one helper that copies the
 * text into a 200 response and sets its content type.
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

Response page(const assets::Page& page, AssetMode mode) { return html(page.html(mode)); }
Response openrpc_document() { return document("application/json", assets::openrpc_document()); }

Response vendor_file(const assets::VendorFile& file) {
  Response response = document(file.content_type, file.bytes);
  // 31536000 seconds are 365 days; immutable spares even the revalidation on reload.
  response.header("cache-control", "public, max-age=31536000, immutable");
  return response;
}

}  // namespace vorn::ui
