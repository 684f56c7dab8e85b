#include "main/cors.hpp"

namespace vorn::ui {

namespace {
constexpr std::string_view vary_list = "origin, access-control-request-method, access-control-request-headers";
}

// No route sets a Vary of its own, so this one is the answer's only.
Response with_cors(Response response) {
  response.header("vary", vary_list).header("access-control-allow-origin", "*");
  return response;
}

Response cors_preflight() {
  Response response;
  response.header("access-control-allow-methods", "*").header("access-control-allow-headers", "*");
  return with_cors(std::move(response));
}

}  // namespace vorn::ui
