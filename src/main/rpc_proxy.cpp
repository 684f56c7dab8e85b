#include "main/rpc_proxy.hpp"

#include "core/openrpc/transport/transport.hpp"
#include "core/utf8.hpp"

namespace vorn::ui {

namespace {

using openrpc::Json;

constexpr std::string_view reply_head = R"({"jsonrpc":"2.0","id":)";

// Values read from UTF-8 text are valid UTF-8; replacing keeps the writer from
// ever throwing inside the handler should one not be.
void append_json(std::string& out, const Json& value) {
  std::size_t start = out.size();
  if (openrpc::append_json(out, value)) return;
  out.resize(start);
  out += openrpc::write_json_lossy(value);
}

std::string reply_start(std::string_view id, std::size_t rest) {
  std::string reply;
  reply.reserve(reply_head.size() + id.size() + rest);
  reply.append(reply_head).append(id);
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
  constexpr std::string_view tail = R"(,"error":{"code":-32000,"message":"Backend unavailable"}})";
  return reply_start(id, tail.size()).append(tail);
}

std::string result_reply(std::string_view id, const Json& result) {
  std::string reply = reply_start(id, 64);
  reply.append(R"(,"result":)");
  append_json(reply, result);
  reply.push_back('}');
  return reply;
}

std::string server_error_reply(std::string_view id, std::int64_t code, std::string_view message,
                               const std::optional<Json>& data) {
  std::string reply = reply_start(id, 64 + message.size());
  reply.append(R"(,"error":{"code":)").append(std::to_string(code)).append(R"(,"message":")");
  openrpc::append_string_content(reply, message);
  reply.push_back('"');
  if (data) {
    reply.append(R"(,"data":)");
    append_json(reply, *data);
  }
  reply.append("}}");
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
  auto outcome = co_await (*transport)->call<Json>(call.method, *call.params);
  co_return compose_reply(call.id, outcome);
}

}  // namespace vorn::ui
