/*
 * Covers the path of a browser's call to the books server and back. read_call() rewrites the body
 * as a request with id 1 and keeps the browser's own id aside; the answer then becomes a reply
 * under that id, through compose_reply() or, straight from the answer's bytes, through
 * reply_for_answer(). The first tests call these functions alone, and the later ones run the whole
 * handler against a peer on a real socket. Failures that are not JSON-RPC errors of the server
 * must all end in the same "Backend unavailable" reply.
 */
#include "main/rpc_proxy.hpp"
#include "main/rpc_route.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/openrpc/transport/json_rpc.hpp"
#include "support/books_answer.hpp"
#include "support/fake_peer.hpp"
#include "support/rpc_assertions.hpp"

namespace vorn::ui {
namespace {

using openrpc::Json;
using openrpc::OpenRpcError;

constexpr std::string_view unavailable_101 =
    R"({"jsonrpc":"2.0","id":101,"error":{"code":-32000,"message":"Backend unavailable"}})";
// The id is null because a body that does not parse has no id to answer under.
constexpr std::string_view parse_error =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";

// ---- pure parts -----------------------------------------------------------

TEST(RpcProxyReplies, ComposedFromTheOutcome) {
  struct Case {
    // The id is JSON text that goes into the reply as it stands, so a string id brings its own
    // quotes and even an array works.
    std::string_view id;
    openrpc::RpcResult<Json> outcome;
    std::string_view reply;
  };
  // A result or an RPC error is passed on, while the five other kinds of failure collapse into one
  // reply that gives none of their details away. Error data has three forms: nullopt leaves the
  // member out, a JSON null is written as null, and other values are written as they are. Members
  // come out sorted, and 1.0 stays 1.0.
  const Case cases[] = {
      {"101", Json::array(), R"({"jsonrpc":"2.0","id":101,"result":[]})"},
      {R"("abc")", Json::parse(R"({"b":{"d":1,"c":2},"a":1.0})"),
       R"({"jsonrpc":"2.0","id":"abc","result":{"a":1.0,"b":{"c":2,"d":1}}})"},
      {"null", Json(false), R"({"jsonrpc":"2.0","id":null,"result":false})"},
      {"101", vorn::unexpected(OpenRpcError::rpc(-32601, "Method not found", std::nullopt)),
       R"({"jsonrpc":"2.0","id":101,"error":{"code":-32601,"message":"Method not found"}})"},
      {"101", vorn::unexpected(OpenRpcError::rpc(-32601, "Method not found", Json::parse(R"({"x":1})"))),
       R"({"jsonrpc":"2.0","id":101,"error":{"code":-32601,"message":"Method not found","data":{"x":1}}})"},
      {"[1]", vorn::unexpected(OpenRpcError::rpc(7, "a\"b\\c\nd", Json(nullptr))),
       R"({"jsonrpc":"2.0","id":[1],"error":{"code":7,"message":"a\"b\\c\nd","data":null}})"},
      {"101", vorn::unexpected(OpenRpcError::connection("Failed to connect to /x: gone")), unavailable_101},
      {"101", vorn::unexpected(OpenRpcError::serialization("w")), unavailable_101},
      {"101", vorn::unexpected(OpenRpcError::deserialization("d")), unavailable_101},
      {"101", vorn::unexpected(OpenRpcError::transport("HTTP 500 Internal Server Error from /rpc: boom")),
       unavailable_101},
      {"101", vorn::unexpected(OpenRpcError::invalid_response("Response contains neither result nor error")),
       unavailable_101},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_reply(c.id, c.outcome), c.reply);
}

// append_string_content() writes what stands between the quotes and leaves the quotes to its
// caller, as the parse below shows.
TEST(RpcProxyReplies, MessageIsJsonStringContent) {
  std::string every_control;
  // Collects the 32 characters from 0 to 0x1F. The zero byte is one of them, so the string has to
  // be built by push_back and not from a C string.
  for (char c = 0; c < 0x20; ++c) every_control.push_back(c);
  const std::string messages[] = {"plain",
                                  "quote \" and backslash \\ and /",
                                  "line\nbreak\r\ttab",
                                  every_control,
                                  "\x7F and \xC3\xA9 and \xF0\x9F\x98\x80 copied",
                                  ""};
  for (const auto& message : messages) {
    std::string content;
    openrpc::append_string_content(content, message);
    EXPECT_EQ(Json::parse("\"" + content + "\"").get<std::string>(), message);
    // JSON allows no raw control character inside a string, so the parse above and this search
    // check the same rule from two sides.
    EXPECT_EQ(content.find_first_of(every_control), std::string::npos);
    std::string reply = server_error_reply("1", -1, message, std::nullopt);
    EXPECT_EQ(Json::parse(reply).at("error").at("message"), message);
  }
  std::string content;
  openrpc::append_string_content(content, "\x01\x1F\b\f\n\r\t\"\\\x7F\xC3\xA9");
  EXPECT_EQ(content, "\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\\x7F\xC3\xA9");
}

// `request` is what goes to the books server and `id` what the reply is given under. The two are
// kept apart because the forwarded request carries id 1 whatever the browser sent.
TEST(RpcProxyReplies, ReadsMethodIdAndParamsOfTheBrowsersCall) {
  struct Case {
    std::string_view body;
    std::string_view method;
    std::string_view id;
    std::string_view params;
  };
  // A missing or non-string method becomes "", a missing id null and missing params {}, but params
  // given as null stay null. For repeated members the last one wins, so {"k":1,"k":2} goes on as
  // {"k":2}. A body that is valid JSON but no object, such as a batch, still goes on as a call
  // with an empty method, leaving the server to answer it.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":101,"method":"libraries.list","params":{}})", "libraries.list", "101", "{}"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"books.list"}])", "", "null", "{}"},
      {R"({"id":1,"method":"m"})", "m", "1", "{}"},
      {R"({"id":1,"method":"m","params":null})", "m", "1", "null"},
      {R"({"id":1,"method":"m","params":["a",1]})", "m", "1", R"(["a",1])"},
      {R"({"id":1,"method":"m","params":"text"})", "m", "1", R"("text")"},
      {R"({"id":1,"method":42})", "", "1", "{}"},
      {R"({"id":"abc","method":"m"})", "m", R"("abc")", "{}"},
      {R"({"id":null,"method":"m"})", "m", "null", "{}"},
      {R"({"method":"m"})", "m", "null", "{}"},
      {R"({"id":1.0})", "", "1.0", "{}"},
      {R"({"id":{"b":1,"a":[2]}})", "", R"({"a":[2],"b":1})", "{}"},
      {R"({"id":"a\"\u00e9"})", "", "\"a\\\"\xC3\xA9\"", "{}"},
      {R"({"params":{"z":1,"a":{"y":2,"b":3}}})", "", "null", R"({"a":{"b":3,"y":2},"z":1})"},
      {R"({"method":"first","id":1,"method":"last","id":2,"params":1,"params":{"k":1,"k":2}})", "last", "2",
       R"({"k":2})"},
      {"\"just a string\"", "", "null", "{}"},
  };
  for (const auto& c : cases) {
    auto call = read_call(c.body);
    ASSERT_TRUE(call) << c.body;
    // The comparison is on text, so the order of members and the absence of spaces are part of
    // what is checked.
    EXPECT_EQ(call->request, R"({"jsonrpc":"2.0","method":")" + std::string(c.method) + R"(","params":)" +
                                 std::string(c.params) + R"(,"id":1})")
        << c.body;
    EXPECT_EQ(call->id, c.id) << c.body;
  }
  EXPECT_EQ(read_call(R"({"method":"a\u0062\/c"})")->request,
            R"({"jsonrpc":"2.0","method":"ab/c","params":{},"id":1})");
  // A body cut short gives no call at all; the handler turns that into the parse error reply.
  EXPECT_FALSE(read_call(R"({"id":1)"));
}

// The reply taken from the answer's bytes is the one the record reader and
// the writer make of it, for answers of every shape.
TEST(RpcProxyReplies, RepliesToAnAnswerAsTheRecordReaderReadsIt) {
  // The rows carry no expected replies, since the slower path below supplies them. They vary the
  // order of members, spacing, number spelling, escaped names, repeated members at several depths
  // and the form of the id, and include records that are incomplete, cut off, not UTF-8 or empty.
  const std::string_view answers[] = {
      R"({"jsonrpc":"2.0","result":{"a":1,"b":[true,"x\n"]},"id":1})",
      R"({"id":1,"result":{"b":1,"a":2},"jsonrpc":"2.0"})",
      R"({"jsonrpc":"2.0","result": [1, 2],"id":1})",
      R"({"jsonrpc":"2.0","result":1.50,"id":1})",
      R"({"jsonrpc":"2.0","result":"\u00e9","id":-0})",
      R"({"jsonrpc":"2.0","result":1,"id":-1})",
      R"({"jsonrpc":"2.0","result":1,"id":1.0})",
      R"({"jsonrpc":"2.0","result":1,"id":18446744073709551616})",
      R"({"jsonrpc":"2.0","result":1,"id":"1"})",
      R"({"jsonrpc":"2.0","result":1})",
      R"({"jsonrpc":2,"result":1,"id":1})",
      R"({"result":1,"id":1})",
      R"({"jsonrpc":"2.0","result":null,"id":1})",
      R"({"jsonrpc":"2.0","result":1,"error":null,"id":1})",
      R"({"jsonrpc":"2.0","result":1,"error":{"code":5,"message":"no"},"id":1})",
      R"({"jsonrpc":"2.0","error":{"code":5,"message":"no","data":[1 ]},"id":1})",
      R"({"jsonrpc":"2.0","result":1,"result":2,"id":1})",
      R"({"jsonrpc":"2.0","id":1,"id":2,"result":1})",
      R"({"jsonrpc":"2.0","result":{"k":1,"k":2},"id":1})",
      R"({"id": 1, "result": {"z": [{"b": 1, "a": {"d": 1, "c": 2, "d": 3}}], "y": {"k": 1, "\u006b": 2}}, "jsonrpc": "2.0"})",
      R"({"jsonrpc":"2.0","result":[{"b\"":1,"b":2,"\/":3},{"x":{"x":{"x":1,"x":2},"x":{"w":0}}}],"id":1})",
      R"({"jsonrpc":"2.0","result":{"a":1e5,"b":"\u00e9\/"},"id":1})",
      R"({"jsonrpc":"2.0","re\u0073ult":7,"id":1})",
      R"(["2.0",{"a":1},null,1])",
      R"("2.0")",
      R"({"jsonrpc":"2.0","result":1,"id":1)",
      "{\"jsonrpc\":\"2.0\",\"result\":\"\xff\",\"id\":1}",
      "",
  };
  for (std::string_view answer : answers) {
    // The browser's id is 7 while the answers mostly carry 1, so a reply that copied the answer's
    // own id would show.
    std::string reply = compose_reply("7", openrpc::decode_response<Json>(answer));
    EXPECT_EQ(reply_for_answer("7", answer), reply) << answer;
    // A temporary string gives its buffer away, which lets the reply be built in place; a view has
    // to be left untouched. Both ways must give the same bytes.
    EXPECT_EQ(reply_for_answer("7", std::string(answer)), reply) << answer;
    // Larger than one read: the result moved in the answer's own buffer, or
    // rewritten as the answer is scanned when it begins with spaces.
    EXPECT_EQ(reply_for_answer("7", std::string(answer) + std::string(70'000, ' ')), reply) << answer;
    // Leading spaces are valid JSON and push the record itself past the first read.
    EXPECT_EQ(reply_for_answer("7", std::string(70'000, ' ') + std::string(answer)), reply) << answer;
  }
  // One reply is spelled out in full, because the comparisons above would miss a mistake that both
  // paths share.
  EXPECT_EQ(reply_for_answer("7", answers[0]), R"({"jsonrpc":"2.0","id":7,"result":{"a":1,"b":[true,"x\n"]}})");
}

// A 5,000-book answer in the server's member order with spaces, and the same
// sorted and compact as the writer writes it.
TEST(RpcProxyReplies, RepliesToALargeAnswerAsTheRecordReaderReadsIt) {
  std::string answer = vorn::testing::books_answer(5000);
  std::string reply = compose_reply("7", openrpc::decode_response<Json>(answer));
  EXPECT_EQ(reply_for_answer("7", answer), reply);
  EXPECT_EQ(reply_for_answer("7", std::string(answer)), reply);
  // Cuts the result's text out of the reply: the closing brace goes first, then all up to the end
  // of "result":, which is 9 characters long. Cutting at the end does not move the position that
  // find() gives.
  std::string result = reply.substr(0, reply.size() - 1).substr(reply.find(R"("result":)") + 9);
  std::string sorted = R"({"id":1,"jsonrpc":"2.0","result":)" + result + "}";
  // Passed as a view so that `sorted` stays whole for the move further down.
  EXPECT_EQ(reply_for_answer("7", std::string_view(sorted)), reply);
  // Confirms that the generated answer really has the extra spaces that make it differ from the
  // compact form.
  EXPECT_LT(sorted.size(), answer.size());
  // An id longer than what comes before the result, too.
  std::string long_id = R"(")" + std::string(100, 'i') + R"(")";
  // With its quotes the id has 102 bytes, but only 33 stand before the result in `sorted`, so the
  // reply's beginning does not fit into the room in front of it. The expected reply is made from
  // `answer`, since `sorted` is given away here.
  EXPECT_EQ(reply_for_answer(long_id, std::move(sorted)),
            compose_reply(long_id, openrpc::decode_response<Json>(answer)));
}

// ---- the handler against a books server on a real socket ------------------

struct BooksAnswer {
  http::status status = http::status::ok;
  std::string body;
};

// A books server whose every answer is `answer`, on a real socket.
vorn::testing::FakePeer books_answering(BooksAnswer answer) {
  std::string status_line = "HTTP/1.1 " + std::to_string(static_cast<unsigned>(answer.status)) + " " +
                            std::string(http::obsolete_reason(answer.status));
  std::string bytes = vorn::testing::http_answer(status_line, answer.body, "content-type: application/json\r\n");
  // The bytes are captured by value because the peer goes on answering after this function has
  // returned.
  return vorn::testing::FakePeer([bytes](const auto&) { return vorn::testing::answer_with(bytes); });
}

// Runs the handler to its end on a context of its own and returns the reply's body. An exception
// from the handler leaves through run() and fails the test.
std::string run_proxy(std::string body, std::string socket_path) {
  net::io_context context;
  UiServerState state{std::move(socket_path)};
  std::string reply;
  // The coroutine refers to the locals above, which is sound because run() returns only once it
  // has finished.
  net::co_spawn(
      context,
      [&]() -> task<void> {
        RequestHead head;
        // The head is left at its defaults: answer() is called directly, without the checks of
        // media type and Host that refuse_from_head() makes.
        Response answer = co_await rpc_route.answer(head, std::move(body), state);
        reply = std::move(answer.body);
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  context.run();
  return reply;
}

// The id is 1 because the forwarded request carries that id; an answer under another id would not
// be accepted as its result.
BooksAnswer result_of(std::string_view result) {
  return {http::status::ok, R"({"jsonrpc":"2.0","result":)" + std::string(result) + R"(,"id":1})"};
}

BooksAnswer error_of(std::string_view error) {
  return {http::status::ok, R"({"jsonrpc":"2.0","error":)" + std::string(error) + R"(,"id":1})"};
}

TEST(RpcProxy, ForwardsTheCallAndAnswersUnderTheBrowsersId) {
  struct Case {
    std::string_view body;
    BooksAnswer answer;
    std::string_view forwarded;
    std::string_view reply;
  };
  // Each row gives the browser's body, the server's answer, the request the server must see and
  // the reply. A null result counts as no result, so it ends as unavailable, just like status 500
  // or an answer with a null id. Error data of null is dropped on this path, since the answer
  // reader takes it as absent.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":101,"method":"libraries.list","params":{}})", result_of("[]"),
       R"({"jsonrpc":"2.0","method":"libraries.list","params":{},"id":1})",
       R"({"jsonrpc":"2.0","id":101,"result":[]})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"books.list"}])",
       error_of(R"({"code":-32601,"message":"Method not found"})"),
       R"({"jsonrpc":"2.0","method":"","params":{},"id":1})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"id":"abc","method":"m","params":null})", result_of("1"),
       R"({"jsonrpc":"2.0","method":"m","params":null,"id":1})", R"({"jsonrpc":"2.0","id":"abc","result":1})"},
      {R"({"id":1.0,"method":42,"params":["a",1]})", result_of(R"({"b":2,"a":1})"),
       R"({"jsonrpc":"2.0","method":"","params":["a",1],"id":1})",
       R"({"jsonrpc":"2.0","id":1.0,"result":{"a":1,"b":2}})"},
      {R"({"id":7,"method":"m","params":{"q":1,"p":2,"q":3}})", result_of("null"),
       R"({"jsonrpc":"2.0","method":"m","params":{"p":2,"q":3},"id":1})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32000,"message":"Backend unavailable"}})"},
      {R"({"id":101,"method":"m"})", error_of(R"({"code":-32601,"message":"Method not found","data":{"x":1}})"),
       R"({"jsonrpc":"2.0","method":"m","params":{},"id":1})",
       R"({"jsonrpc":"2.0","id":101,"error":{"code":-32601,"message":"Method not found","data":{"x":1}}})"},
      {R"({"id":101,"method":"m"})", error_of(R"({"code":-32602,"message":"bad","data":null})"),
       R"({"jsonrpc":"2.0","method":"m","params":{},"id":1})",
       R"({"jsonrpc":"2.0","id":101,"error":{"code":-32602,"message":"bad"}})"},
      {R"({"id":101,"method":"m"})", error_of(R"({"code":1,"message":"say \"hi\"\\\n"})"),
       R"({"jsonrpc":"2.0","method":"m","params":{},"id":1})",
       R"({"jsonrpc":"2.0","id":101,"error":{"code":1,"message":"say \"hi\"\\\n"}})"},
      {R"({"id":101,"method":"m"})",
       {http::status::internal_server_error, "boom"},
       R"({"jsonrpc":"2.0","method":"m","params":{},"id":1})",
       unavailable_101},
      {R"({"id":101,"method":"m"})",
       {http::status::ok, R"({"jsonrpc":"2.0","result":1,"id":null})"},
       R"({"jsonrpc":"2.0","method":"m","params":{},"id":1})",
       unavailable_101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A new peer for each row keeps the bodies and connections counted below to that row alone.
    auto peer = books_answering(c.answer);
    EXPECT_EQ(run_proxy(std::string(c.body), peer.path()), c.reply);
    // There is one body although two connections are made, because the probe sends nothing.
    EXPECT_EQ(peer.bodies(), std::vector<std::string>{std::string(c.forwarded)});
    // The peer may file a connection after the reply has been read, so the count is waited for.
    EXPECT_TRUE(peer.wait_for([](const auto& done) { return done.size() == 2; })) << "the probe and the call";
  }
}

TEST(RpcProxy, UnparsableBodyIsAnsweredWithoutForwarding) {
  // Besides empty and cut-off bodies, anything after the first value is an error too. The last
  // body is well-formed but nested 200 deep, so it shows that the parser also limits depth.
  const std::string bodies[] = {
      "", "   ", R"({"id":1)", R"({"id":1} {"id":2})", "{\"id\":1}x", std::string(200, '[') + std::string(200, ']')};
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 20));
    auto peer = books_answering(result_of("1"));
    EXPECT_EQ(run_proxy(body, peer.path()), parse_error);
    // Absence can only be watched for a while; 50 ms is what each body costs in a passing run.
    EXPECT_FALSE(peer.wait_for([](const auto& done) { return !done.empty(); }, std::chrono::milliseconds(50)))
        << "nothing connected";
  }
}

// The directory does not exist either, so connecting fails at once and no peer is needed.
TEST(RpcProxy, MissingBooksSocketIsBackendUnavailable) {
  std::string reply = run_proxy(R"({"id":101,"method":"m"})", "/tmp/vp-no-such-dir/books.sock");
  EXPECT_EQ(reply, unavailable_101);
  EXPECT_RPC_ERROR(reply, "101", -32000);
}

}  // namespace
}  // namespace vorn::ui
