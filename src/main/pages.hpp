#pragma once

#include "main/response.hpp"
#include "main/ui_server_state.hpp"

namespace vorn::ui {

// The fixed documents. They read nothing from the request and cannot fail.
Response page(const assets::Page& page, AssetMode mode);
Response openrpc_document();

// A Bootstrap file for the local asset mode. Its path names the version, so
// browsers may keep it for good.
Response vendor_file(const assets::VendorFile& file);

}  // namespace vorn::ui
