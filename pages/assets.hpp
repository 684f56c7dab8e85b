#pragma once

#include <string_view>

// The documents built into the program: the five pages, assembled from the
// shared shell at build time, and the books server's OpenRPC document.
namespace vorn::assets {

std::string_view libraries_page();
std::string_view collections_page();
std::string_view import_page();
std::string_view export_page();
std::string_view health_page();
std::string_view openrpc_document();

}  // namespace vorn::assets
