/*
 * Turns one JSON-RPC request body into one response body. The request is parsed and its shape
 * checked, then the method name picks a function that checks its own params and calls the
 * supervisor. That function returns result text or an error code with a message, and both become
 * the reply in one place. Stopping a service is the one call that waits; the others finish without
 * suspending.
 */
#include "rpc_handler.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/json_rpc_reply.hpp"
#include "definition_reader.hpp"

namespace vorn::tanir_standin {

namespace {

using Json = nlohmann::json;

struct RpcError {
  std::int64_t code;
  std::string message;
};

// A result as JSON text, or the error to answer with.
using Answer = Expected<std::string, RpcError>;

constexpr std::int64_t default_log_lines = 100;

// Invalid UTF-8 is replaced, because log lines hold whatever bytes a child wrote and the library's
// default handler would throw on them.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

RpcError invalid_params(std::string why) { return {-32602, "Invalid params: " + why}; }

std::string reply(const std::string& id, const Answer& answer) {
  std::string text;
  if (answer) {
    write_result(text, id, *answer);
  } else {
    write_error(text, id, answer.error().code, answer.error().message);
  }
  return text;
}

// The service named by params[0], which tanir must know.
Expected<std::string, RpcError> service_name(const Supervisor& supervisor, const Json& params) {
  // The empty check comes first: indexing past the end of a const array is undefined.
  if (params.empty() || !params[0].is_string()) return unexpected(invalid_params("expected [name]"));
  auto name = params[0].get<std::string>();
  if (!supervisor.knows(name)) return unexpected(RpcError{-32001, "Service not found: " + name});
  return name;
}

Answer set(Supervisor& supervisor, const Json& params) {
  if (params.size() != 1) return unexpected(invalid_params("expected [definition]"));
  auto definition = read_definition(params[0]);
  if (!definition) return unexpected(invalid_params(std::move(definition).error().message));
  // Copied before the definition is moved into the supervisor, since the answer still needs it.
  auto name = definition->service.name;
  supervisor.define(std::move(*definition));
  // Definitions live in memory only; `path` says so.
  return dump({{"name", name}, {"path", "memory:" + name}, {"warnings", Json::array()}});
}

Answer start(Supervisor& supervisor, const Json& params) {
  auto name = service_name(supervisor, params);
  if (!name) return unexpected(std::move(name.error()));
  if (auto started = supervisor.start(*name); !started)
    return unexpected(RpcError{-32002, std::move(started).error().message});
  return std::string(R"({"ok":true})");
}

// Answers only once the child is gone, so a client may start the service again as soon as it has
// the reply.
task<Answer> stop(Supervisor& supervisor, const Json& params) {
  auto name = service_name(supervisor, params);
  if (!name) co_return unexpected(std::move(name.error()));
  co_await supervisor.stop(*name);
  co_return std::string(R"({"ok":true})");
}

Answer status(Supervisor& supervisor, const Json& params) {
  auto name = service_name(supervisor, params);
  if (!name) return unexpected(std::move(name.error()));
  return tanir::to_json_text(supervisor.status(*name));
}

// [name, lines], [name] or [name, null]; the count defaults to 100.
Answer logs(Supervisor& supervisor, const Json& params) {
  auto name = service_name(supervisor, params);
  if (!name) return unexpected(std::move(name.error()));
  std::int64_t lines = default_log_lines;
  if (params.size() > 1 && !params[1].is_null()) {
    const Json& count = params[1];
    if (count.is_number_unsigned()) {
      // Clamped before the cast, which would turn 18446744073709551615 into -1 and so ask for no
      // lines instead of all of them.
      lines = static_cast<std::int64_t>(std::min<std::uint64_t>(count.get<std::uint64_t>(), INT64_MAX));
    } else if (count.is_number_integer()) {
      lines = count.get<std::int64_t>();
    } else {
      return unexpected(invalid_params("lines must be an integer"));
    }
  }
  return dump({{"logs", supervisor.logs(*name, lines)}});
}

task<Answer> dispatch(Supervisor& supervisor, const std::string& method, const Json& params) {
  if (method == "service.set") co_return set(supervisor, params);
  if (method == "service.start") co_return start(supervisor, params);
  if (method == "service.stop") co_return co_await stop(supervisor, params);
  if (method == "service.status") co_return status(supervisor, params);
  if (method == "logs.get") co_return logs(supervisor, params);
  co_return unexpected(RpcError{-32601, "Method not found"});
}

}  // namespace

task<std::string> handle_rpc(Supervisor& supervisor, std::string_view body) {
  // With exceptions switched off, malformed text comes back as a discarded value.
  Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded()) co_return reply("null", unexpected(RpcError{-32700, "Parse error"}));
  if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
    co_return reply("null", unexpected(RpcError{-32600, "Invalid Request"}));
  }
  // Kept as JSON text to go into the reply unchanged: 7 stays 7, "a" keeps its quotes, and a
  // missing id becomes null.
  auto id = dump(request.value("id", Json()));
  Json params = request.value("params", Json::array());
  if (!params.is_array()) co_return reply(id, unexpected(invalid_params("params must be an array")));
  // The method name and params live in this coroutine's frame until dispatch has finished, which
  // is why it can take them by reference across its waits.
  co_return reply(id, co_await dispatch(supervisor, request["method"].get<std::string>(), params));
}

}  // namespace vorn::tanir_standin
