#include "pages/assets.hpp"

// Each asset becomes a symbol pair <name>_begin/<name>_end in .rodata.
#define VORN_EMBED(name, path)                                                      \
  __asm__(".section .rodata\n.global " #name "_begin\n.balign 16\n" #name "_begin:\n" \
          ".incbin \"" path "\"\n.global " #name "_end\n" #name "_end:\n.previous\n"); \
  extern "C" const char name##_begin[];                                             \
  extern "C" const char name##_end[];

VORN_EMBED(vorn_libraries_page, VORN_ASSEMBLED_DIR "/libraries.html")
VORN_EMBED(vorn_collections_page, VORN_ASSEMBLED_DIR "/collections.html")
VORN_EMBED(vorn_import_page, VORN_ASSEMBLED_DIR "/import.html")
VORN_EMBED(vorn_export_page, VORN_ASSEMBLED_DIR "/export.html")
VORN_EMBED(vorn_health_page, VORN_ASSEMBLED_DIR "/health.html")
VORN_EMBED(vorn_openrpc_document, VORN_PAGES_DIR "/openrpc.json")

namespace vorn::assets {

#define VORN_ASSET(function, name) \
  std::string_view function() { return {name##_begin, static_cast<std::size_t>(name##_end - name##_begin)}; }

VORN_ASSET(libraries_page, vorn_libraries_page)
VORN_ASSET(collections_page, vorn_collections_page)
VORN_ASSET(import_page, vorn_import_page)
VORN_ASSET(export_page, vorn_export_page)
VORN_ASSET(health_page, vorn_health_page)
VORN_ASSET(openrpc_document, vorn_openrpc_document)

}  // namespace vorn::assets
