/*
 * Embeds files in the program while it is assembled and hands them out as views of read-only
 * memory, so nothing is opened or read at run time. The page list is expanded twice with two
 * meanings of one macro: first at file scope to embed the bytes, then inside a function to build
 * table rows that point at them. The accessors return static tables or plain views, which stay
 * valid until the program ends.
 */
#include "assets.hpp"

#include <array>

// Each asset becomes a symbol pair <name>_begin/<name>_end in .rodata.
#define VORN_EMBED(name, path)                                                      \
  __asm__(".section .rodata\n.global " #name "_begin\n.balign 16\n" #name "_begin:\n" \
          ".incbin \"" path "\"\n.global " #name "_end\n" #name "_end:\n.previous\n"); \
  extern "C" const char name##_begin[];                                             \
  extern "C" const char name##_end[];

// The length is the distance between the two symbols. The bytes carry no terminating null, so they
// must not be passed on as a C string.
#define VORN_BYTES(name) std::string_view(name##_begin, static_cast<std::size_t>(name##_end - name##_begin))

// page_rows.inc, written from pages.cmake, holds VORN_PAGE_ROW(name, path)
// for each page: here each page is embedded in both asset modes,
// <name>.html and <name>.local.html ...
#define VORN_PAGE_ROW(name, path)                                        \
  VORN_EMBED(vorn_page_##name##_cdn, VORN_ASSEMBLED_DIR "/" #name ".html") \
  VORN_EMBED(vorn_page_##name##_local, VORN_ASSEMBLED_DIR "/" #name ".local.html")
#include "page_rows.inc"
#undef VORN_PAGE_ROW

// The assembler opens these paths during the build, so a missing file stops the build instead of
// giving an empty asset.
VORN_EMBED(vorn_openrpc_document, VORN_PAGES_DIR "/openrpc.json")

VORN_EMBED(vorn_bootstrap_css, VORN_NODE_MODULES "/bootstrap/dist/css/bootstrap.min.css")
VORN_EMBED(vorn_bootstrap_js, VORN_NODE_MODULES "/bootstrap/dist/js/bootstrap.bundle.min.js")
VORN_EMBED(vorn_icons_css, VORN_NODE_MODULES "/bootstrap-icons/font/bootstrap-icons.min.css")
VORN_EMBED(vorn_icons_woff2, VORN_NODE_MODULES "/bootstrap-icons/font/fonts/bootstrap-icons.woff2")
VORN_EMBED(vorn_icons_woff, VORN_NODE_MODULES "/bootstrap-icons/font/fonts/bootstrap-icons.woff")

namespace vorn::assets {

std::span<const Page> pages() {
  // ... and here each becomes a row of the table.
#define VORN_PAGE_ROW(name, path) \
  Page{#name, path, VORN_BYTES(vorn_page_##name##_cdn), VORN_BYTES(vorn_page_##name##_local)},
  // The array's size is deduced from the included rows, so a new page needs no count changed here.
  // It is static because the returned span only points at it.
  static const std::array table{
#include "page_rows.inc"
  };
#undef VORN_PAGE_ROW
  return table;
}

std::string_view openrpc_document() { return VORN_BYTES(vorn_openrpc_document); }

std::span<const VendorFile> vendor_files() {
  // The package version stands only in the served path, while the embedded file is whatever
  // node_modules holds, so an upgrade must change both together.
  static const std::array<VendorFile, 5> files{{
      {"/npm/bootstrap@5.3.3/dist/css/bootstrap.min.css", "text/css; charset=utf-8", VORN_BYTES(vorn_bootstrap_css)},
      {"/npm/bootstrap@5.3.3/dist/js/bootstrap.bundle.min.js", "application/javascript; charset=utf-8",
       VORN_BYTES(vorn_bootstrap_js)},
      {"/npm/bootstrap-icons@1.11.3/font/bootstrap-icons.min.css", "text/css; charset=utf-8",
       VORN_BYTES(vorn_icons_css)},
      {"/npm/bootstrap-icons@1.11.3/font/fonts/bootstrap-icons.woff2", "font/woff2", VORN_BYTES(vorn_icons_woff2)},
      {"/npm/bootstrap-icons@1.11.3/font/fonts/bootstrap-icons.woff", "font/woff", VORN_BYTES(vorn_icons_woff)},
  }};
  return files;
}

}  // namespace vorn::assets
