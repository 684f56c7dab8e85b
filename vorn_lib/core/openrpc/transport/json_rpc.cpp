/*
 * Turns a call into JSON-RPC request text, and response text into a typed record. Encoding writes
 * the envelope by hand around the serialized method and params. Parsing builds a generic value
 * first, picks the listed members out of it as pointers, checks their types and moves strings and
 * nested values into the result, which uses up the parsed tree. The parser's list of repeated
 * members travels alongside, because the value itself no longer shows them.
 */
#include "core/openrpc/transport/json_rpc.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace vorn::openrpc {

namespace {

using Path = std::vector<std::string>;

// A record's listed members, in the order its positional array form uses.
template <std::size_t N>
struct RecordShape {
  std::string_view name;
  std::array<std::string_view, N> members;
};

// The order matters beyond the array form: the structured bindings below unpack by it, and
// read_response finds result and error of a positional response under the paths "1" and "2".
constexpr RecordShape<4> response_shape{"JsonRpcResponse", {"jsonrpc", "result", "error", "id"}};
constexpr RecordShape<3> error_shape{"JsonRpcError", {"code", "message", "data"}};

// The listed members of one record value, null where a member is missing.
template <std::size_t N>
using Members = std::array<Json*, N>;

std::string missing(std::string_view member) { return "missing field `" + std::string(member) + "`"; }

// Numbers are named with their value: "number" alone would not say what is wrong with -1.
std::string describe(const Json& value) {
  return value.is_number() ? "number " + write_json_lossy(value) : std::string(value.type_name());
}

std::string invalid_type(std::string_view member, const Json& value, std::string_view expected) {
  return "invalid type for `" + std::string(member) + "`: " + describe(value) + ", expected " + std::string(expected);
}

// The pointers lead into `value`, which must stay in place while they are used. An array needs
// exactly N elements; an object may lack members, left null for the caller to judge, and its
// unlisted members are ignored.
template <std::size_t N>
Expected<Members<N>, Failure> members_of(Json& value, const RecordShape<N>& shape, const ParsedJson& parsed,
                                         const Path& path) {
  Members<N> members{};
  if (value.is_array()) {
    auto& elements = value.get_ref<Json::array_t&>();
    if (elements.size() != N) {
      return fail("invalid length " + std::to_string(elements.size()) + ", expected struct " + std::string(shape.name) +
                  " with " + std::to_string(N) + " elements");
    }
    std::transform(elements.begin(), elements.end(), members.begin(), [](Json& element) { return &element; });
    return members;
  }
  if (!value.is_object()) {
    return fail("invalid type: " + describe(value) + ", expected struct " + std::string(shape.name));
  }
  // Matching the path as well as the name keeps records apart: a second `code` inside `error`
  // fails the read at path {"error"}, not the one at the top.
  for (const auto& repeat : parsed.repeated) {
    bool listed = std::find(shape.members.begin(), shape.members.end(), repeat.name) != shape.members.end();
    if (listed && repeat.object_path == path) return fail("duplicate field `" + repeat.name + "`");
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (auto found = value.find(shape.members[i]); found != value.end()) members[i] = &*found;
  }
  return members;
}

// Optional members: a null is the same as no member.
std::optional<Json> optional_member(Json* member) {
  // The array form cannot leave an element out, so null is its way of saying there is none.
  if (!member || member->is_null()) return std::nullopt;
  return std::move(*member);
}

bool fits_int64(const Json& value) {
  // nlohmann's is_number_integer holds for unsigned numbers too, so their range is tested first:
  // 9223372036854775808 is refused here, while -1 falls through and passes.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

Expected<JsonRpcError, Failure> read_error(Json& value, const ParsedJson& parsed, const Path& path) {
  auto members = members_of(value, error_shape, parsed, path);
  if (!members) return unexpected(std::move(members.error()));
  auto [code, message, data] = *members;
  if (!code) return fail(missing("code"));
  if (!fits_int64(*code)) return fail(invalid_type("code", *code, "i64"));
  if (!message) return fail(missing("message"));
  if (!message->is_string()) return fail(invalid_type("message", *message, "a string"));
  return JsonRpcError{code->get<std::int64_t>(), std::move(message->get_ref<std::string&>()), optional_member(data)};
}

// Takes only repeats directly in the object at `path`. With path {"result"}, a name repeated in an
// object nested inside the result is left out.
RepeatedMembers repeated_in(const ParsedJson& parsed, const Path& path) {
  RepeatedMembers names;
  for (const auto& repeat : parsed.repeated) {
    if (repeat.object_path == path) names.insert(repeat.name);
  }
  return names;
}

Expected<JsonRpcResponse, Failure> read_response(ParsedJson& parsed) {
  Json& top = parsed.value;
  auto members = members_of(top, response_shape, parsed, {});
  if (!members) return unexpected(std::move(members.error()));
  auto [jsonrpc, result, error, id] = *members;
  if (!jsonrpc) return fail(missing("jsonrpc"));
  if (!jsonrpc->is_string()) return fail(invalid_type("jsonrpc", *jsonrpc, "a string"));
  if (!id) return fail(missing("id"));
  // "-0" is read as a signed zero; it is the id 0 all the same.
  bool zero = id->is_number_integer() && id->get<std::int64_t>() == 0;
  if (!id->is_number_unsigned() && !zero) return fail(invalid_type("id", *id, "u64"));

  JsonRpcResponse response;
  response.jsonrpc = std::move(jsonrpc->get_ref<std::string&>());
  response.id = zero ? 0 : id->get<std::uint64_t>();
  // Where the nested records stand depends on the form the response came in.
  bool positional = top.is_array();
  // Neither member is required, and a response that carries both keeps both.
  if (error && !error->is_null()) {
    auto read = read_error(*error, parsed, {positional ? "2" : "error"});
    if (!read) return unexpected(std::move(read.error()));
    response.error = std::move(*read);
  }
  response.result = optional_member(result);
  if (response.result) response.result_repeated = repeated_in(parsed, {positional ? "1" : "result"});
  return response;
}

// For method "a.b", empty object params and id 7 the text is
// {"jsonrpc":"2.0","method":"a.b","params":{},"id":7}. The method is written as a JSON value so
// that quotes in it are escaped. When either write fails, the partial text is dropped and only the
// error is returned.
template <class AnyJson>
RpcResult<std::string> encode_any_request(std::string_view method, const AnyJson& params, std::uint64_t id,
                                          std::string text) {
  text.assign(R"({"jsonrpc":"2.0","method":)");
  auto written = append_json(text, Json(std::string(method)));
  if (written) {
    text.append(R"(,"params":)");
    written = append_json(text, params);
  }
  if (!written) return unexpected(OpenRpcError::serialization(std::move(written).error().message));
  text.append(R"(,"id":)").append(std::to_string(id)).push_back('}');
  return text;
}

}  // namespace

RpcResult<std::string> encode_request(std::string_view method, const Json& params, std::uint64_t id,
                                      std::string reused) {
  return encode_any_request(method, params, id, std::move(reused));
}

RpcResult<std::string> encode_request(std::string_view method, const OrderedJson& params, std::uint64_t id,
                                      std::string reused) {
  return encode_any_request(method, params, id, std::move(reused));
}

Expected<JsonRpcResponse, Failure> parse_response(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return unexpected(std::move(parsed.error()));
  return read_response(*parsed);
}

}  // namespace vorn::openrpc
