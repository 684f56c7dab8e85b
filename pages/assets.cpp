/*
 * Builds the assembled pages, the OpenRPC document and the Bootstrap files into the executable and
 * hands them out as string views. File-scope assembly copies each file into read-only data between
 * two global symbols, and the functions below turn such a symbol pair into a view. No file is
 * opened at run time, and the views stay valid as long as the program runs.
 */
#include "assets.hpp"

#include <array>

// Each asset becomes a symbol pair <name>_begin/<name>_end in .rodata.
#define VORN_EMBED(name, path)                                                      \
  __asm__(".section .rodata\n.global " #name "_begin\n.balign 16\n" #name "_begin:\n" \
          ".incbin \"" path "\"\n.global " #name "_end\n" #name "_end:\n.previous\n"); \
  extern "C" const char name##_begin[];                                             \
  extern "C" const char name##_end[];

// A page in both asset modes: <page>.html and <page>.local.html.
#define VORN_EMBED_PAGE(name, file)                                \
  VORN_EMBED(name##_cdn, VORN_ASSEMBLED_DIR "/" file ".html")      \
  VORN_EMBED(name##_local, VORN_ASSEMBLED_DIR "/" file ".local.html")

// Each use makes two symbol pairs, here vorn_libraries_page_cdn and vorn_libraries_page_local; a
// file absent at build time fails the assembly.
VORN_EMBED_PAGE(vorn_libraries_page, "libraries")
VORN_EMBED_PAGE(vorn_collections_page, "collections")
VORN_EMBED_PAGE(vorn_import_page, "import")
VORN_EMBED_PAGE(vorn_export_page, "export")
VORN_EMBED_PAGE(vorn_health_page, "health")
VORN_EMBED(vorn_openrpc_document, VORN_PAGES_DIR "/openrpc.json")

VORN_EMBED(vorn_bootstrap_css, VORN_NODE_MODULES "/bootstrap/dist/css/bootstrap.min.css")
VORN_EMBED(vorn_bootstrap_js, VORN_NODE_MODULES "/bootstrap/dist/js/bootstrap.bundle.min.js")
VORN_EMBED(vorn_icons_css, VORN_NODE_MODULES "/bootstrap-icons/font/bootstrap-icons.min.css")
VORN_EMBED(vorn_icons_woff2, VORN_NODE_MODULES "/bootstrap-icons/font/fonts/bootstrap-icons.woff2")
VORN_EMBED(vorn_icons_woff, VORN_NODE_MODULES "/bootstrap-icons/font/fonts/bootstrap-icons.woff")

namespace vorn::assets {

// The padding comes before the begin label and the end label follows the last byte, so the
// difference is the exact file size. No zero byte is appended: use the view's length, not data()
// as a C string.
#define VORN_BYTES(name) std::string_view(name##_begin, static_cast<std::size_t>(name##_end - name##_begin))

#define VORN_PAGE(function, name) \
  std::string_view function(Mode mode) { return mode == Mode::local ? VORN_BYTES(name##_local) : VORN_BYTES(name##_cdn); }

VORN_PAGE(libraries_page, vorn_libraries_page)
VORN_PAGE(collections_page, vorn_collections_page)
VORN_PAGE(import_page, vorn_import_page)
VORN_PAGE(export_page, vorn_export_page)
VORN_PAGE(health_page, vorn_health_page)

std::string_view openrpc_document() { return VORN_BYTES(vorn_openrpc_document); }

std::span<const VendorFile> vendor_files() {
  // Built once, on the first call; the returned span points into this static array. The versions
  // in the paths are plain text, while the bytes come from VORN_NODE_MODULES, so a package upgrade
  // has to change both.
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
