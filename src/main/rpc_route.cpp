#include "main/rpc_route.hpp"

#include "core/host_check.hpp"
#include "core/http_text.hpp"
#include "core/openrpc/transport/upstream.hpp"
#include "core/utf8.hpp"
#include "main/rpc_proxy.hpp"

namespace vorn::ui {

namespace {

bool is_json(std::string_view content_type) {
  return beast::iequals(trim_spaces(content_type.substr(0, content_type.find(';'))), "application/json");
}

// Refusals that the head alone decides, before any body byte is read. A
// request without Host is HTTP/1.0 and no browser's.
std::optional<Response> refuse_from_head(const RequestHead& head, const UiServerState& state) {
  if (head.version >= 11 || !head.host.empty()) {
    if (!is_allowed_host(head.host, state.allowed_hosts)) {
      return text_response(http::status::forbidden,
                           "This Host may not call /rpc: only loopback names may, and those given with "
                           "`vorn_books_ui serve --allow-host NAME` or VORN_BOOKS_ALLOWED_HOSTS");
    }
  }
  if (!is_json(head.content_type)) {
    return text_response(http::status::unsupported_media_type,
                         "Expected request with `Content-Type: application/json`");
  }
  return std::nullopt;
}

Response json_reply(std::string reply) {
  Response response{http::status::ok, {}, std::move(reply)};
  response.header("content-type", "application/json");
  return response;
}

// A body the reader refuses: text that is not UTF-8, or UTF-8 that is not
// JSON. The reader checks UTF-8 as it goes, so only these take another look.
Response refusal_of(std::string_view body) {
  if (auto valid = check_utf8(body); !valid) {
    return text_response(http::status::bad_request,
                         "Request body didn't contain valid UTF-8: " + valid.error().message);
  }
  return json_reply(std::string(parse_error_reply));
}

// The browser's call forwarded to the books server, its answer under the
// browser's id: a probe, then the call on a connection of its own.
task<Response> answer_rpc(const RequestHead&, std::string body, const UiServerState& state) {
  std::optional<BrowserCall> call = read_call(body);
  if (!call) co_return refusal_of(body);
  const std::string& books = state.books_socket_path;
  auto listening = co_await openrpc::probe(books);
  if (!listening) co_return json_reply(backend_unavailable_reply(call->id));
  auto answer = co_await openrpc::http_post(books, "/rpc", std::move(call->request));
  if (!answer) co_return json_reply(backend_unavailable_reply(call->id));
  // Memory running out while a large reply is composed is the backend's
  // failure to the browser, as it is inside the call.
  try {
    co_return json_reply(reply_for_answer(call->id, std::move(*answer)));
  } catch (const std::exception& failure) {
    openrpc::thrown(failure);
  }
  co_return json_reply(backend_unavailable_reply(call->id));
}

}  // namespace

const Handler rpc_route{refuse_from_head, answer_rpc, max_request_body};

}  // namespace vorn::ui
