#pragma once

#include <span>
#include <string_view>

// The documents built into the program: the pages of pages.cmake, assembled
// from the shared shell at build time, the books server's OpenRPC document,
// and the Bootstrap files that the pages load in the local asset mode.
namespace vorn::assets {

// Where a page loads Bootstrap and its icons from: the public CDN, or the
// same paths on the panel's own origin (for hosts without internet).
enum class Mode { cdn, local };

// One page of the table in pages.cmake, assembled once per asset mode.
struct Page {
  std::string_view name;
  std::string_view path;
  std::string_view cdn_html;
  std::string_view local_html;

  std::string_view html(Mode mode) const noexcept { return mode == Mode::local ? local_html : cdn_html; }
};

// In the navbar's order.
std::span<const Page> pages();
std::string_view openrpc_document();

// One file of the npm packages bootstrap@5.3.3 and bootstrap-icons@1.11.3,
// under the path the pages ask for.
struct VendorFile {
  std::string_view path;
  std::string_view content_type;
  std::string_view bytes;
};

std::span<const VendorFile> vendor_files();

}  // namespace vorn::assets
