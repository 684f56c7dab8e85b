/*
 * Turns one JSON-RPC request body into a reply: it parses the body, checks the envelope, looks up
 * the method and lets it write its result straight into the reply text. Each failed step ends the
 * call with an error reply.
 */
#include "rpc.hpp"

#include "core/json_rpc_reply.hpp"
#include "core/openrpc/transport/json_rpc.hpp"

#include <nlohmann/json.hpp>

namespace vorn::standin {

namespace {

using json = nlohmann::json;

void write_error(std::string& out, std::string_view id, const RpcError& error) {
  vorn::write_error(out, id, error.code, error.message);
}

bool valid_id(const json& id) { return id.is_null() || id.is_string() || id.is_number(); }

// Params left out or null become an empty object, which is static because a reference to it is
// returned.
const json& params_of(const json& request) {
  static const json empty = json::object();
  auto params = request.find("params");
  return params == request.end() || params->is_null() ? empty : *params;
}

}  // namespace

void answer_rpc(std::string_view body, Backend& backend, std::string& out) {
  // The panel's reader: the same values as nlohmann's, much faster on large bodies.
  auto parsed = openrpc::parse_json(body);
  if (!parsed) return write_error(out, "null", {-32700, "Parse error"});
  const json& request = parsed->value;
  if (!request.is_object()) return write_error(out, "null", {-32600, "Invalid Request"});

  auto id_member = request.find("id");
  if (id_member != request.end() && !valid_id(*id_member)) {
    return write_error(out, "null", {-32600, "Invalid Request"});
  }
  // The id is kept as JSON text, so a string keeps its quotes. A request without an id is still
  // answered, with null.
  const std::string id = id_member == request.end() ? "null" : id_member->dump();

  auto version = request.find("jsonrpc");
  auto name = request.find("method");
  if (version == request.end() || *version != "2.0" || name == request.end() || !name->is_string()) {
    return write_error(out, id, {-32600, "Invalid Request"});
  }
  Method method = find_method(name->get_ref<const std::string&>());
  if (method == nullptr) return write_error(out, id, {-32601, "Method not found"});

  // The reply is opened before the method runs, because the method appends to it. If the method
  // fails, an error is written in place of the result.
  begin_result(out, id);
  if (Answer answer = method(params_of(request), backend, out); !answer) {
    return write_error(out, id, answer.error());
  }
  end_result(out);
}

}  // namespace vorn::standin
