#include "main/rpc_proxy.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "core/openrpc/transport/json_rpc.hpp"

namespace vorn::ui {
namespace {

using openrpc::Json;
using openrpc::OpenRpcError;

constexpr std::string_view unavailable_101 =
    R"({"jsonrpc":"2.0","id":101,"error":{"code":-32000,"message":"Backend unavailable"}})";

// ---- pure parts -----------------------------------------------------------

TEST(RpcProxyReplies, ParseErrorIsTheFixedText) {
  EXPECT_EQ(parse_error_reply, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  EXPECT_EQ(parse_error_reply.size(), 75u);
}

TEST(RpcProxyReplies, ComposedFromTheOutcome) {
  struct Case {
    std::string_view id;
    openrpc::RpcResult<Json> outcome;
    std::string_view reply;
  };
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

TEST(RpcProxyReplies, MessageIsJsonStringContent) {
  std::string every_control;
  for (char c = 0; c < 0x20; ++c) every_control.push_back(c);
  const std::string messages[] = {"plain", "quote \" and backslash \\ and /", "line\nbreak\r\ttab", every_control,
                                  "\x7F and \xC3\xA9 and \xF0\x9F\x98\x80 copied", ""};
  for (const auto& message : messages) {
    std::string content;
    openrpc::append_string_content(content, message);
    EXPECT_EQ(Json::parse("\"" + content + "\"").get<std::string>(), message);
    EXPECT_EQ(content.find_first_of(every_control), std::string::npos);
    std::string reply = server_error_reply("1", -1, message, std::nullopt);
    EXPECT_EQ(Json::parse(reply).at("error").at("message"), message);
  }
  std::string content;
  openrpc::append_string_content(content, "\x01\x1F\b\f\n\r\t\"\\\x7F\xC3\xA9");
  EXPECT_EQ(content, "\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\\x7F\xC3\xA9");
}

TEST(RpcProxyReplies, ReadsMethodIdAndParamsOfTheBrowsersCall) {
  struct Case {
    std::string_view body;
    std::string_view method;
    std::string_view id;
    std::string_view params;
  };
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
    auto parsed = openrpc::parse_json(c.body);
    ASSERT_TRUE(parsed) << c.body;
    BrowserCall call = read_call(parsed->value);
    EXPECT_EQ(call.method, c.method) << c.body;
    EXPECT_EQ(call.id, c.id) << c.body;
    EXPECT_EQ(call.params->dump(), c.params) << c.body;
  }
}

// ---- the handler against a books server on a real socket ------------------

struct BooksAnswer {
  http::status status = http::status::ok;
  std::string body;
};

// A books server on the test's own io_context. It keeps the body of every
// request it gets and answers each with what `answer` makes of it; probe
// connections, which send nothing, are only counted.
class BooksPeer {
 public:
  BooksPeer(net::io_context& context, std::function<BooksAnswer(const Json&)> answer)
      : acceptor_(context), answer_(std::move(answer)) {
    char pattern[] = "/tmp/vp-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path_ = dir_ + "/books.sock";
    acceptor_.open();
    acceptor_.bind(unix_stream::endpoint(path_));
    acceptor_.listen();
    net::co_spawn(context, serve(), net::detached);
  }
  ~BooksPeer() { std::filesystem::remove_all(dir_); }

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }
  const std::vector<std::string>& bodies() const { return bodies_; }
  int connections() const { return connections_; }
  void stop() { acceptor_.close(); }

 private:
  net::awaitable<void> serve() {
    constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
      if (ec) co_return;
      ++connections_;
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      if (auto [read_error, _] = co_await http::async_read(socket, buffer, request, use_tuple); read_error) continue;
      bodies_.push_back(request.body());
      BooksAnswer answer = answer_(Json::parse(request.body()));
      http::response<http::string_body> response{answer.status, 11, std::move(answer.body)};
      response.prepare_payload();
      co_await http::async_write(socket, response, use_tuple);
    }
  }

  unix_stream::acceptor acceptor_;
  std::function<BooksAnswer(const Json&)> answer_;
  std::string dir_;
  std::string path_;
  std::vector<std::string> bodies_;
  int connections_ = 0;
};

std::string run_proxy(net::io_context& context, BooksPeer* peer, std::string body, std::string socket_path) {
  UiServerState state{std::move(socket_path)};
  std::string reply;
  net::co_spawn(
      context,
      [&]() -> net::awaitable<void> {
        reply = co_await rpc_proxy(std::move(body), state);
        if (peer) peer->stop();
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  context.run();
  return reply;
}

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
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":101,"method":"libraries.list","params":{}})", result_of("[]"),
       R"({"jsonrpc":"2.0","method":"libraries.list","params":{},"id":1})",
       R"({"jsonrpc":"2.0","id":101,"result":[]})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"books.list"}])",
       error_of(R"({"code":-32601,"message":"Method not found"})"),
       R"({"jsonrpc":"2.0","method":"","params":{},"id":1})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"id":"abc","method":"m","params":null})", result_of("1"),
       R"({"jsonrpc":"2.0","method":"m","params":null,"id":1})",
       R"({"jsonrpc":"2.0","id":"abc","result":1})"},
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
      {R"({"id":101,"method":"m"})", {http::status::internal_server_error, "boom"},
       R"({"jsonrpc":"2.0","method":"m","params":{},"id":1})", unavailable_101},
      {R"({"id":101,"method":"m"})", {http::status::ok, R"({"jsonrpc":"2.0","result":1,"id":null})"},
       R"({"jsonrpc":"2.0","method":"m","params":{},"id":1})", unavailable_101},
  };
  for (const auto& c : cases) {
    net::io_context context;
    BooksPeer peer(context, [&](const Json&) { return c.answer; });
    EXPECT_EQ(run_proxy(context, &peer, std::string(c.body), peer.path()), c.reply) << c.body;
    EXPECT_EQ(peer.bodies(), std::vector<std::string>{std::string(c.forwarded)}) << c.body;
    EXPECT_EQ(peer.connections(), 2) << "the probe and the call";
  }
}

TEST(RpcProxy, UnparsableBodyIsAnsweredWithoutForwarding) {
  const std::string bodies[] = {"", "   ", R"({"id":1)", R"({"id":1} {"id":2})", "{\"id\":1}x",
                                std::string(200, '[') + std::string(200, ']')};
  for (const auto& body : bodies) {
    net::io_context context;
    BooksPeer peer(context, [](const Json&) { return result_of("1"); });
    net::post(context, [&] { peer.stop(); });  // nothing connects, so stop after the handler ran
    EXPECT_EQ(run_proxy(context, nullptr, body, peer.path()), parse_error_reply) << body.substr(0, 20);
    EXPECT_EQ(peer.connections(), 0);
  }
}

TEST(RpcProxy, MissingBooksSocketIsBackendUnavailable) {
  net::io_context context;
  std::string reply = run_proxy(context, nullptr, R"({"id":101,"method":"m"})", "/tmp/vp-no-such-dir/books.sock");
  EXPECT_EQ(reply, unavailable_101);
}

}  // namespace
}  // namespace vorn::ui
