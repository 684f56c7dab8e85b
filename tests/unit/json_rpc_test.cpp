/*
 * Checks the JSON-RPC client codec at each stage: text to generic value, value to text, call to
 * request line, response to typed result, and failure to error text. parse_json yields a value
 * plus a list of the members its text gave more than once, since the value itself keeps just the
 * last of them. decode_response builds on both: it refuses repeats among the members it knows,
 * sorts failures into error kinds, and lets a record type judge the result through from_result.
 * Many tests walk a table of cases, so a new rule usually means a new row. No state is shared
 * between tests.
 */
#include "core/openrpc/transport/json_rpc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorn::openrpc {
namespace {

using Kind = OpenRpcError::Kind;

// Builds a text of the given nesting depth: nested_arrays(2) is "[[]]". The innermost array is
// empty, so depth counts arrays alone and the text is twice that many bytes long.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// ---- the generic value ----------------------------------------------------

TEST(ParseJson, WritesValuesBackAsTheValueTypeDoes) {
  // One reading: the text parsed, and what the value type's own dump() then gives. Going through
  // dump() keeps write_json out of the check, so a failure here points at the reader.
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":{"x":1},"a":3})", R"({"a":3})"},
      {" [1, 2 ,\n3]\t", "[1,2,3]"},
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"1.50", "1.5"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {R"("\u00e9\u0001\"\\")", "\"\xC3\xA9\\u0001\\\"\\\\\""},
      {R"({"z":[{"b":null,"a":true}]})", R"({"z":[{"a":true,"b":null}]})"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    // The next line reads the value, so a refused text has to end the test here.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->value.dump(), c.written) << c.text;
  }
}

// The two numbers are 2^64 and -2^63 - 1, each one step past what a 64-bit integer holds. They
// must be read with a loss of precision, not refused and not wrapped round.
TEST(ParseJson, NumbersBeyondTheIntegerTypesBecomeFloats) {
  auto parsed = parse_json("[18446744073709551616, -9223372036854775809]");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->value[0].is_number_float());
  EXPECT_TRUE(parsed->value[1].is_number_float());
}

TEST(ParseJson, RefusesTextsThatAreNotOneValue) {
  // Empty input, cut-off input, two values in a row, and malformed syntax all fail, as do a raw
  // byte that is not UTF-8 and a lone surrogate escape. The last two texts state their lengths,
  // because a string_view made from a bare literal would end at the NUL and test a valid text
  // instead.
  const std::string_view texts[] = {"", "   ", R"({"id":1)", "1 2", R"({"a":1} {"b":2})", "[1,]", "{'a':1}", "nul",
                                    "\"\xFF\"", R"("\ud800")",
                                    // A byte-order mark is not JSON text, though nlohmann skips it.
                                    "\uFEFF{}", "\uFEFF\"a\"", " \uFEFF1",
                                    // Nor is a NUL byte, where nlohmann ends its input.
                                    std::string_view("1\0", 2), std::string_view("{}\0{", 4)};
  for (auto text : texts) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_FALSE(parsed.error().message.empty());
    // The reason must be in the reader's own words: these messages end up in the error texts shown
    // to callers, where an nlohmann exception tag would not belong.
    EXPECT_EQ(parsed.error().message.find("[json.exception"), std::string::npos) << parsed.error().message;
  }
}

TEST(ParseJson, BoundsNesting) {
  // The limit is inclusive: 128 arrays inside one another are read, and the 129th is refused.
  EXPECT_TRUE(parse_json(nested_arrays(128)));
  auto deep = parse_json(nested_arrays(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // Deep enough to overflow the stack of a recursive writer or copier.
  EXPECT_FALSE(parse_json(nested_arrays(1'000'000)));
}

// Four repeats are expected: one for the inner `k`, one for the outer `k`, and two for `a`,
// because each occurrence after the first makes a record of its own.
TEST(ParseJson, RecordsRepeatedMembersWithTheirObject) {
  auto parsed = parse_json(R"({"k":0,"x":[1,{"k":1,"k":2}],"k":3,"y":{"z":{"a":1,"a":2,"a":3}}})");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->repeated.size(), 4u);
  // A path runs from the root to the object holding the repeat, with array positions as decimal
  // strings: the object stands at index 1 of `x`. It is recorded before the outer `k` because
  // records follow the order in which repeats are met in the text.
  EXPECT_EQ(parsed->repeated[0].object_path, (std::vector<std::string>{"x", "1"}));
  EXPECT_EQ(parsed->repeated[0].name, "k");
  // An empty path means the outermost object.
  EXPECT_EQ(parsed->repeated[1].object_path, std::vector<std::string>{});
  EXPECT_EQ(parsed->repeated[1].name, "k");
  EXPECT_EQ(parsed->repeated[2].object_path, (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(parsed->repeated[3].object_path, (std::vector<std::string>{"y", "z"}));
  // Repeats are recorded, not refused, at this level: the value is complete and holds the last of
  // each. Refusing them is left to whoever knows which members matter.
  EXPECT_EQ(parsed->value.dump(), R"({"k":3,"x":[1,{"k":2}],"y":{"z":{"a":3}}})");
}

// nlohmann's writer throws on such a string by default; write_json must return an error that says
// what is wrong.
TEST(WriteJson, ReportsStringsThatAreNotUtf8) {
  auto written = write_json(Json::array({"ok", "\xFF"}));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("UTF-8"), std::string::npos) << written.error().message;
}

// ---- the request ----------------------------------------------------------

TEST(EncodeRequest, WritesMembersInOrderWithCompactParams) {
  // One call and the exact bytes it must become. The comparison is of whole texts, so member order
  // and spacing count.
  struct Case {
    std::string_view method;
    Json params;
    std::uint64_t id;
    std::string_view text;
  };
  // The envelope keeps the order jsonrpc, method, params, id, while members inside params are
  // sorted by the value type: `limit` comes before `query` though given after it. Null params are
  // written out and not dropped, an empty method name is allowed, and the id reaches the full
  // unsigned 64-bit range. In the last row quotes, backslashes and newlines are escaped in both
  // method and params, but UTF-8 passes as it is.
  const Case cases[] = {
      {"m", nullptr, 3, R"({"jsonrpc":"2.0","method":"m","params":null,"id":3})"},
      {"search.query", Json::parse(R"({"query":"x","limit":5})"), 1,
       R"({"jsonrpc":"2.0","method":"search.query","params":{"limit":5,"query":"x"},"id":1})"},
      {"", Json::object(), 1, R"({"jsonrpc":"2.0","method":"","params":{},"id":1})"},
      {"service.start", Json::array({"a", 1}), 18446744073709551615u,
       R"({"jsonrpc":"2.0","method":"service.start","params":["a",1],"id":18446744073709551615})"},
      {"q\"\\\n\xC3\xA9", "line\nbreak", 7,
       "{\"jsonrpc\":\"2.0\",\"method\":\"q\\\"\\\\\\n\xC3\xA9\",\"params\":\"line\\nbreak\",\"id\":7}"},
  };
  for (const auto& c : cases) {
    auto text = encode_request(c.method, c.params, c.id);
    ASSERT_TRUE(text) << c.method;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(EncodeRequest, WriterFailureIsSerializationError) {
  // The bad bytes stand once in params and once in the method name, where \xC3 opens a two-byte
  // sequence that never ends. Both must be checked, since either would make the whole request
  // invalid.
  for (auto [method, params] : {std::pair<std::string, Json>{"m", Json::object({{"k", "\xFF"}})},
                                std::pair<std::string, Json>{"\xC3", Json::object()}}) {
    auto text = encode_request(method, params, 1);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), Kind::Serialization);
    // text() is the prefix of the kind followed by message(), so message() alone carries no
    // prefix.
    EXPECT_EQ(text.error().text(), "Serialization error: " + text.error().message());
    EXPECT_NE(text.error().message().find("UTF-8"), std::string::npos);
  }
}

// ---- the response ---------------------------------------------------------

TEST(DecodeResponse, ResultsComeBackUnchanged) {
  struct Case {
    std::string_view response;
    std::string_view result;
  };
  // These rows fix what is tolerated. The version string is not compared ("1.0" passes), nor is
  // the id matched to a request (99 passes). Unknown members are ignored even when repeated, and a
  // null `error` counts as none. An array is read by position as jsonrpc, result, error, id, so
  // ["2.0",7,null,1] gives 7. False, 0, "" and [] are real results; of these simple values only
  // null counts as absent.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","result":[],"id":1})", "[]"},
      {R"({"jsonrpc":"1.0","result":{"b":1,"a":[1.0,1e2]},"id":1})", R"({"a":[1.0,100.0],"b":1})"},
      {R"({"id":99,"extra":true,"result":false,"jsonrpc":"2.0"})", "false"},
      {R"({"jsonrpc":"2.0","result":0,"error":null,"id":18446744073709551615})", "0"},
      {R"({"jsonrpc":"2.0","result":{"a":1,"a":2},"id":1})", R"({"a":2})"},
      {R"({"jsonrpc":"2.0","result":"","x":1,"x":2,"id":1})", R"("")"},
      {R"(["2.0",7,null,1])", "7"},
      {R"({"jsonrpc":"2.0","result":3,"id":-0})", "3"},
      {" \n{\"jsonrpc\":\"2.0\",\"result\":1,\"id\":1}\r\n\t ", "1"},
  };
  for (const auto& c : cases) {
    auto result = decode_response<Json>(c.response);
    ASSERT_TRUE(result) << c.response << ": " << result.error().text();
    EXPECT_EQ(result->dump(), c.result) << c.response;
  }
}

TEST(DecodeResponse, ErrorsAndUnreadableResponses) {
  // Whole is for texts fixed to the last character; prefix is for those that end in a parser's
  // detail, which may be reworded without breaking the row.
  enum class Match { whole, prefix };  // how much of the text form `text` is
  using enum Match;
  struct Case {
    std::string_view response;
    Kind kind;
    std::string_view text;
    Match match = whole;
    // A fragment the text must contain somewhere. Left empty it demands nothing, because finding
    // an empty string succeeds at position 0.
    std::string_view mentions = {};
  };
  constexpr std::string_view unreadable = "Deserialization error: Failed to parse response: ";
  // A null result with no error is an invalid response, but a present error wins even beside a
  // result. Null error data reads as no data, so no "(data: ...)" follows. The code must fit a
  // signed 64-bit integer: -9223372036854775808 is accepted and 9223372036854775808 is refused.
  // The id must be written as an integer, so 1.0 and -0.0 fail although their values are whole.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","result":null,"id":1})", Kind::InvalidResponse,
       "Invalid response: Response contains neither result nor error"},
      {R"({"jsonrpc":"2.0","id":1})", Kind::InvalidResponse,
       "Invalid response: Response contains neither result nor error"},
      {R"({"jsonrpc":"2.0","result":null,"error":null,"id":1})", Kind::InvalidResponse,
       "Invalid response: Response contains neither result nor error"},
      {R"({"jsonrpc":"2.0","result":5,"error":{"code":-1,"message":"m"},"id":1})", Kind::Rpc, "RPC error -1: m"},
      {R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"bad","data":null},"id":1})", Kind::Rpc,
       "RPC error -32602: bad"},
      {R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found","data":{"method":"x"}},"id":1})",
       Kind::Rpc, R"(RPC error -32601: Method not found (data: {"method":"x"}))"},
      {R"({"jsonrpc":"2.0","error":{"code":-9223372036854775808,"message":"","x":[]},"id":1})", Kind::Rpc,
       "RPC error -9223372036854775808: "},
      {R"(["2.0",null,[-5,"m",[1]],1])", Kind::Rpc, "RPC error -5: m (data: [1])"},
      {R"({"jsonrpc":"2.0","error":[7,"m",null],"id":1})", Kind::Rpc, "RPC error 7: m"},
      // The id must be an unsigned 64-bit integer.
      {R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"x"},"id":null})", Kind::Deserialization, unreadable,
       prefix, "`id`"},
      {R"({"jsonrpc":"2.0","result":1,"id":"1"})", Kind::Deserialization, unreadable, prefix, "`id`"},
      {R"({"jsonrpc":"2.0","result":1,"id":-1})", Kind::Deserialization, unreadable, prefix, "`id`"},
      {R"({"jsonrpc":"2.0","result":1,"id":-0.0})", Kind::Deserialization, unreadable, prefix, "`id`"},
      {R"({"jsonrpc":"2.0","result":1,"id":1.0})", Kind::Deserialization, unreadable, prefix, "`id`"},
      {R"({"jsonrpc":"2.0","result":1,"id":18446744073709551616})", Kind::Deserialization, unreadable, prefix, "`id`"},
      // Required members.
      {R"({"result":1,"id":1})", Kind::Deserialization, unreadable, prefix, "missing field `jsonrpc`"},
      {R"({"jsonrpc":"2.0","result":1})", Kind::Deserialization, unreadable, prefix, "missing field `id`"},
      {R"({"jsonrpc":2,"result":1,"id":1})", Kind::Deserialization, unreadable, prefix, "`jsonrpc`"},
      {R"({"jsonrpc":"2.0","error":{"code":1},"id":1})", Kind::Deserialization, unreadable, prefix,
       "missing field `message`"},
      {R"({"jsonrpc":"2.0","error":{"message":"m"},"id":1})", Kind::Deserialization, unreadable, prefix,
       "missing field `code`"},
      {R"({"jsonrpc":"2.0","error":{"code":"1","message":"m"},"id":1})", Kind::Deserialization, unreadable, prefix,
       "`code`"},
      {R"({"jsonrpc":"2.0","error":{"code":1.5,"message":"m"},"id":1})", Kind::Deserialization, unreadable, prefix,
       "`code`"},
      {R"({"jsonrpc":"2.0","error":{"code":9223372036854775808,"message":"m"},"id":1})", Kind::Deserialization,
       unreadable, prefix, "`code`"},
      {R"({"jsonrpc":"2.0","error":{"code":1,"message":null},"id":1})", Kind::Deserialization, unreadable, prefix,
       "`message`"},
      {R"({"jsonrpc":"2.0","error":"boom","id":1})", Kind::Deserialization, unreadable, prefix,
       "expected struct JsonRpcError"},
      // Listed members given twice; repeats elsewhere do not matter.
      {R"({"jsonrpc":"2.0","result":1,"result":2,"id":1})", Kind::Deserialization, unreadable, prefix,
       "duplicate field `result`"},
      {R"({"jsonrpc":"2.0","result":1,"id":1,"id":1})", Kind::Deserialization, unreadable, prefix,
       "duplicate field `id`"},
      {R"({"jsonrpc":"2.0","jsonrpc":"2.0","result":1,"id":1})", Kind::Deserialization, unreadable, prefix,
       "duplicate field `jsonrpc`"},
      {R"({"jsonrpc":"2.0","error":null,"error":null,"result":1,"id":1})", Kind::Deserialization, unreadable, prefix,
       "duplicate field `error`"},
      {R"({"jsonrpc":"2.0","error":{"code":1,"message":"a","message":"b"},"id":1})", Kind::Deserialization, unreadable,
       prefix, "duplicate field `message`"},
      {R"({"jsonrpc":"2.0","error":{"code":1,"message":"m","data":1,"data":2},"id":1})", Kind::Deserialization,
       unreadable, prefix, "duplicate field `data`"},
      // Positional forms need exact lengths.
      {R"(["2.0",7,null])", Kind::Deserialization, unreadable, prefix,
       "invalid length 3, expected struct JsonRpcResponse with 4 elements"},
      {R"(["2.0",7,null,1,5])", Kind::Deserialization, unreadable, prefix, "struct JsonRpcResponse with 4 elements"},
      {R"({"jsonrpc":"2.0","error":[-5,"m"],"id":1})", Kind::Deserialization, unreadable, prefix,
       "invalid length 2, expected struct JsonRpcError with 3 elements"},
      // Not one response.
      {"", Kind::Deserialization, unreadable, prefix},
      {"5", Kind::Deserialization, unreadable, prefix, "expected struct JsonRpcResponse"},
      {R"({"jsonrpc":"2.0","result":1,"id":1} {"jsonrpc":"2.0","result":2,"id":2})", Kind::Deserialization, unreadable,
       prefix},
      {R"({"jsonrpc":"2.0","result":1,"id":1}x)", Kind::Deserialization, unreadable, prefix},
      {"\xEF\xBB\xBF"
       R"({"jsonrpc":"2.0","result":1,"id":1})",
       Kind::Deserialization, unreadable, prefix},
      // A number is named in the shortest form of its value.
      {R"({"jsonrpc":"2.0","error":{"code":1e-7,"message":"m"},"id":1})", Kind::Deserialization, unreadable, prefix,
       "number 1e-7,"},
  };
  for (const auto& c : cases) {
    auto result = decode_response<Json>(c.response);
    // On an unexpected success the message shows what was read; result->dump() is evaluated in
    // that case alone.
    ASSERT_FALSE(result) << c.response << " read as " << result->dump();
    const auto& error = result.error();
    EXPECT_EQ(error.kind(), c.kind) << c.response << ": " << error.text();
    if (c.match == prefix) {
      EXPECT_EQ(error.text().substr(0, c.text.size()), c.text) << c.response << ": " << error.text();
      // The prefix by itself is not enough: some detail has to follow it, even in rows that name
      // no fragment.
      EXPECT_GT(error.text().size(), c.text.size()) << c.response;
    } else {
      EXPECT_EQ(error.text(), c.text) << c.response;
    }
    EXPECT_NE(error.text().find(c.mentions), std::string::npos) << c.response << ": " << error.text();
  }
}

// The parts must be available separately, not just inside text(): the code as a number, the
// message with its quote unescaped, and the data as a value.
TEST(DecodeResponse, RpcErrorKeepsItsParts) {
  auto result = decode_response<Json>(
      R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"a\"b","data":{"y":2,"x":1}},"id":1})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), -32601);
  EXPECT_EQ(result.error().message(), "a\"b");
  // An error may carry no data, so its presence is settled before the next line dereferences it.
  ASSERT_TRUE(result.error().data());
  EXPECT_EQ(result.error().data()->dump(), R"({"x":1,"y":2})");
}

// A record with a required integer member that refuses repeats, as the
// service manager's records do.
struct Counter {
  std::int64_t count;

  // Called by decode_response<Counter> with the result value and the repeats noted for it. A
  // failure returned here comes out as a Deserialization error, behind "Failed to deserialize
  // result: ".
  static Expected<Counter, Failure> from_result(const Json& result, const RepeatedMembers& repeated) {
    // The repeats have to be asked first: the value holds just the last `count`, so
    // {"count":1,"count":2} would otherwise pass as 2.
    if (repeated.contains("count")) return fail("duplicate field `count`");
    auto found = result.find("count");
    // A result that is no object, a lacking member and a non-integer one all give the same
    // message. For a non-object, find returns end(), so calling it before the type check does no
    // harm.
    if (!result.is_object() || found == result.end() || !found->is_number_integer()) {
      return fail("missing field `count`");
    }
    return Counter{found->get<std::int64_t>()};
  }
};

TEST(DecodeResponse, RecordsSeeTheRepeatsOfTheResultObjectOnly) {
  struct Case {
    std::string_view response;
    std::string_view outcome;  // the count, or the error's text form
  };
  // Repeats of `other`, of `count` in a nested object and of `count` in the envelope all leave the
  // 3 readable; a repeated `count` directly in the result fails, in the object form and the
  // positional form alike. In the last row the error wins, though its result would make a valid
  // Counter.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","result":{"count":3,"other":1,"other":2},"id":1})", "3"},
      {R"({"jsonrpc":"2.0","result":{"count":3,"inner":{"count":1,"count":2}},"id":1})", "3"},
      {R"({"jsonrpc":"2.0","count":1,"count":2,"result":{"count":3},"id":1})", "3"},
      {R"({"jsonrpc":"2.0","result":{"count":1,"count":2},"id":1})",
       "Deserialization error: Failed to deserialize result: duplicate field `count`"},
      {R"(["2.0",{"count":1,"count":2},null,1])",
       "Deserialization error: Failed to deserialize result: duplicate field `count`"},
      {R"({"jsonrpc":"2.0","result":{"total":1},"id":1})",
       "Deserialization error: Failed to deserialize result: missing field `count`"},
      {R"({"jsonrpc":"2.0","result":{"count":1},"error":{"code":2,"message":"no"},"id":1})", "RPC error 2: no"},
  };
  for (const auto& c : cases) {
    auto result = decode_response<Counter>(c.response);
    // Folds both outcomes into one string, so a row that should fail but succeeds shows up as a
    // plain mismatch, such as "2" against an error text.
    std::string outcome = result ? std::to_string(result->count) : result.error().text();
    EXPECT_EQ(outcome, c.outcome) << c.response;
  }
}

// ---- the error type -------------------------------------------------------

TEST(OpenRpcError, TextForms) {
  // An error built by its factory function, with the kind and text it must report; no parsing is
  // involved.
  struct Case {
    OpenRpcError error;
    Kind kind;
    std::string_view text;
  };
  // An RPC error puts its code before the message, keeps the colon and space when the message is
  // empty, and adds "(data: ...)" just when data is given. Making this text must not fail: the
  // byte \xFF in the data appears as the replacement character, U+FFFD, where write_json would
  // report an error. Floats in the data take their shortest form, 1e-7 and 1e21.
  const Case cases[] = {
      {OpenRpcError::connection("Failed to connect to /s: No such file or directory"), Kind::Connection,
       "Connection error: Failed to connect to /s: No such file or directory"},
      {OpenRpcError::serialization("w"), Kind::Serialization, "Serialization error: w"},
      {OpenRpcError::deserialization("Failed to parse response: x"), Kind::Deserialization,
       "Deserialization error: Failed to parse response: x"},
      {OpenRpcError::transport("HTTP 500 Internal Server Error from /rpc: boom"), Kind::Transport,
       "Transport error: HTTP 500 Internal Server Error from /rpc: boom"},
      {OpenRpcError::invalid_response("Response contains neither result nor error"), Kind::InvalidResponse,
       "Invalid response: Response contains neither result nor error"},
      {OpenRpcError::rpc(-32601, "m", Json::parse(R"({"method":"x"})")), Kind::Rpc,
       R"(RPC error -32601: m (data: {"method":"x"}))"},
      {OpenRpcError::rpc(42, "", std::nullopt), Kind::Rpc, "RPC error 42: "},
      {OpenRpcError::rpc(1, "m", Json("\xFF")), Kind::Rpc, "RPC error 1: m (data: \"\xEF\xBF\xBD\")"},
      {OpenRpcError::rpc(1, "m", Json::array({1e-7, 1e21, 100.0})), Kind::Rpc,
       "RPC error 1: m (data: [1e-7,1e21,100.0])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

}  // namespace
}  // namespace vorn::openrpc
