#pragma once

#include "main/response.hpp"

namespace vorn::ui {

// The fixed documents. They read nothing from the request and cannot fail.
Response libraries_page();
Response collections_page();
Response health_page();
Response import_page();
Response export_page();
Response openrpc_document();

}  // namespace vorn::ui
