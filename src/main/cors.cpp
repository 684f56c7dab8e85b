#include "main/cors.hpp"

#include <algorithm>

namespace vorn::ui {

namespace {
constexpr std::string_view vary_list = "origin, access-control-request-method, access-control-request-headers";
}

Response with_cors(Response response) {
  auto vary = std::find_if(response.headers.begin(), response.headers.end(),
                           [](const auto& field) { return beast::iequals(field.first, "vary"); });
  if (vary == response.headers.end()) {
    response.header("vary", std::string(vary_list));
  } else {
    vary->second = vary->second + ", " + std::string(vary_list);
  }
  response.header("access-control-allow-origin", "*");
  return response;
}

Response cors_preflight() {
  Response response;
  response.header("access-control-allow-methods", "*").header("access-control-allow-headers", "*");
  return with_cors(std::move(response));
}

}  // namespace vorn::ui
