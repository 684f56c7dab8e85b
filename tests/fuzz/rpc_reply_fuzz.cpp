// The proxy's work on a browser body and a books-server answer, without
// sockets. Input: the body, a NUL byte, the answer text. Every reply is one
// JSON object with jsonrpc "2.0", the browser's id and exactly one of result
// or error, the same whether taken from the answer's bytes or from the value
// read; the forwarded request carries the browser's method and params. Any
// answer that is JSON is written from its bytes as from its value.
#include <algorithm>

#include "core/json/written_form.hpp"
#include "core/openrpc/transport/json_rpc.hpp"
#include "fuzz_check.hpp"
#include "main/rpc_proxy.hpp"

namespace vorn::fuzz {
namespace {

using openrpc::Json;
using Kind = openrpc::OpenRpcError::Kind;

// The member's value; a missing member reads as absent (null pointer).
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool member_is(const Json& object, std::string_view name, const Json& expected) {
  const Json* value = member(object, name);
  return value && *value == expected;
}

// What the call's value says, read as a tree: the method where it is a
// string, the params where they are given.
void check_forwarded(const ui::BrowserCall& call, const Json& browser) {
  const Json* method = member(browser, "method");
  const Json* params = member(browser, "params");
  auto sent = openrpc::parse_json(call.request);
  require(sent.has_value(), "the forwarded request is JSON");
  const Json& value = sent->value;
  require(value.size() == 4 && member_is(value, "jsonrpc", "2.0") && member_is(value, "id", 1), "the request envelope");
  require(member_is(value, "method", method && method->is_string() ? *method : Json("")) &&
              member_is(value, "params", params ? *params : Json::object()),
          "method and params pass unchanged");
}

void check_outcome(const Json& reply, const openrpc::RpcResult<Json>& outcome) {
  if (outcome) {
    require(member_is(reply, "result", *outcome), "the result passes unchanged");
    return;
  }
  const Json* error = member(reply, "error");
  require(error && error->is_object(), "a failure is an error object");
  const auto& failure = outcome.error();
  if (failure.kind() != Kind::Rpc) {
    require(*error == Json{{"code", -32000}, {"message", "Backend unavailable"}}, "other failures are unavailable");
    return;
  }
  require(member_is(*error, "code", failure.code()) && member_is(*error, "message", failure.message()),
          "server error code and message pass unchanged");
  require(failure.data() ? member_is(*error, "data", *failure.data()) : !member(*error, "data"), "server error data");
}

// Any answer's value, whatever its members' order, repeats and spellings,
// is written from its bytes as the writer writes the value read from them.
void check_written_form(std::string_view answer) {
  auto value = openrpc::parse_json(answer);
  std::string written;
  bool scanned = static_cast<bool>(json::append_in_written_form(written, answer));
  require(scanned == value.has_value(), "the bytes are written exactly when they read as a value");
  if (scanned) require(written == *json::write_json(value->value), "the value is written as the writer writes it");
}

void check(std::string_view input) {
  auto split = std::min(input.find('\0'), input.size());
  std::string_view body = input.substr(0, split);
  std::string_view answer = input.substr(std::min(split + 1, input.size()));

  auto browser = openrpc::parse_json(body);
  auto call = ui::read_call(body);
  require(call.has_value() == browser.has_value(), "a call is read exactly when its body is JSON");
  if (!browser) return;  // answered by the fixed Parse error text
  check_forwarded(*call, browser->value);
  auto outcome = openrpc::decode_response<Json>(answer);
  if (answer.starts_with("\xEF\xBB\xBF")) {
    require(!outcome && outcome.error().kind() == Kind::Deserialization,
            "an answer after a byte-order mark is unreadable");
  }
  std::string text = ui::compose_reply(call->id, outcome);
  require(ui::reply_for_answer(call->id, answer) == text,
          "the reply from the answer's bytes is the one from its value");
  // Larger than one read: the result moved in the answer's own buffer, or
  // rewritten as the answer is scanned when it begins with spaces.
  const std::string padding(70'000, ' ');
  require(ui::reply_for_answer(call->id, std::string(answer) + padding) == text,
          "the reply written in the answer's buffer is the one from its value");
  require(ui::reply_for_answer(call->id, padding + std::string(answer)) == text,
          "the reply written as a spaced answer is scanned is the one from its value");
  check_written_form(answer);

  auto parsed = openrpc::parse_json(text);
  require(parsed.has_value() && parsed->repeated.empty(), "the reply is JSON without repeated members");
  const Json& reply = parsed->value;
  require(reply.is_object() && reply.size() == 3 && member_is(reply, "jsonrpc", "2.0"), "the reply envelope");
  const Json* id = member(browser->value, "id");
  require(member_is(reply, "id", id ? *id : Json(nullptr)), "the reply carries the browser's id");
  require((member(reply, "result") != nullptr) != (member(reply, "error") != nullptr),
          "exactly one of result and error");
  check_outcome(reply, outcome);
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
