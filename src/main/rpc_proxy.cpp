#include "main/rpc_proxy.hpp"

#include "core/json_rpc_reply.hpp"
#include "core/openrpc/transport/transport.hpp"
#include "core/utf8.hpp"

namespace vorn::ui {

namespace {

using openrpc::Json;

// Values read from UTF-8 text are valid UTF-8; replacing keeps the writer from
// ever throwing inside the handler should one not be.
void append_json(std::string& out, const Json& value) {
  std::size_t start = out.size();
  if (openrpc::append_json(out, value)) return;
  out.resize(start);
  out += openrpc::write_json_lossy(value);
}

// Room for the envelope around the id and the first members, so that small
// replies are written without growing the string.
std::string reply_buffer(std::string_view id, std::size_t rest) {
  std::string reply;
  reply.reserve(64 + id.size() + rest);
  return reply;
}

const Json* member(const Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace

BrowserCall read_call(const Json& request) {
  static const Json no_params = Json::object();
  const Json* method = member(request, "method");
  const Json* id = member(request, "id");
  const Json* params = member(request, "params");
  BrowserCall call{"", "null", params ? params : &no_params};
  if (method && method->is_string()) call.method = method->get<std::string>();
  if (id) {
    call.id.clear();
    append_json(call.id, *id);
  }
  return call;
}

std::string backend_unavailable_reply(std::string_view id) {
  std::string reply = reply_buffer(id, 0);
  write_error(reply, id, -32000, "Backend unavailable");
  return reply;
}

std::string result_reply(std::string_view id, const Json& result) {
  std::string reply = reply_buffer(id, 64);
  begin_result(reply, id);
  append_json(reply, result);
  end_result(reply);
  return reply;
}

std::string server_error_reply(std::string_view id, std::int64_t code, std::string_view message,
                               const std::optional<Json>& data) {
  std::string reply = reply_buffer(id, 64 + message.size());
  begin_error(reply, id, code, message);
  if (data) {
    reply.append(R"(,"data":)");
    append_json(reply, *data);
  }
  end_error(reply);
  return reply;
}

std::string compose_reply(std::string_view id, const openrpc::RpcResult<Json>& outcome) {
  if (outcome) return result_reply(id, *outcome);
  const auto& error = outcome.error();
  if (error.kind() == openrpc::OpenRpcError::Kind::Rpc) {
    return server_error_reply(id, error.code(), error.message(), error.data());
  }
  // The cause stays here: the browser only learns that the backend failed.
  return backend_unavailable_reply(id);
}

net::awaitable<std::string> rpc_proxy(std::string body, const UiServerState& state) {
  auto parsed = openrpc::parse_json(body);
  if (!parsed) co_return std::string(parse_error_reply);
  BrowserCall call = read_call(parsed->value);
  auto transport = co_await openrpc::OpenRpcTransport::connect(lossy_utf8(state.books_socket_path));
  if (!transport) co_return backend_unavailable_reply(call.id);
  // A fresh transport numbers from 1: the browser's id never goes upstream.
  // The body is read; its memory takes the request.
  auto outcome = co_await (*transport)->call<Json>(call.method, *call.params, std::move(body));
  co_return compose_reply(call.id, outcome);
}

}  // namespace vorn::ui
