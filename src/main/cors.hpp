#pragma once

#include "main/response.hpp"

namespace vorn::ui {

// The page routes' policy: any origin, any method, any request header; no
// credentials, nothing exposed, no preflight lifetime.
Response with_cors(Response response);

// The answer to any OPTIONS request on a page path; the page is not asked.
Response cors_preflight();

}  // namespace vorn::ui
