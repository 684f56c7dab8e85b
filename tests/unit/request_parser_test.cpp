#include "main/request_parser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vorn::ui {
namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// Sends `bytes` over a socket pair, `step` bytes at a time with a pause
// between, then half-closes; what reading one head from it ended with.
beast::error_code parse_head(std::string_view bytes, RequestHead& head, std::size_t step) {
  net::io_context context;
  unix_stream::socket client(context);
  ClientSocket server(context.get_executor());
  net::local::connect_pair(client, server);
  auto send = [&]() -> net::awaitable<void> {
    net::steady_timer pause(context);
    for (std::size_t offset = 0; offset < bytes.size(); offset += step) {
      co_await net::async_write(client, net::buffer(bytes.substr(offset, step)), use_tuple);
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(use_tuple);
    }
    client.shutdown(unix_stream::socket::shutdown_send);
  };
  beast::error_code result = net::error::would_block;
  auto read = [&]() -> net::awaitable<void> {
    beast::flat_buffer buffer;
    RequestParser parser(head);
    result = co_await read_request_head(server, buffer, parser);
    client.close();  // the sender stops where the head was refused
  };
  net::co_spawn(context, send(), net::detached);
  net::co_spawn(context, read(), net::detached);
  context.run();
  return result;
}

// A head of exactly `size` bytes whose bulk is one cookie.
std::string head_of_size(std::size_t size) {
  std::string start = "GET /health HTTP/1.1\r\nhost: x\r\ncookie: c=";
  std::string end = "\r\n\r\n";
  return start + std::string(size - start.size() - end.size(), 'v') + end;
}

TEST(RequestParserTest, ReadsHeadsUpTo64KiBWholeStartLineIncluded) {
  struct Case {
    std::size_t size;
    bool accepted;
  };
  for (std::size_t step : {std::size_t{1} << 20, std::size_t{1000}}) {
    for (const auto& c : {Case{8193, true}, Case{65536, true}, Case{65537, false}, Case{200000, false}}) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes, read " + std::to_string(step) + " at a time");
      RequestHead head;
      auto ec = parse_head(head_of_size(c.size), head, step);
      if (c.accepted) {
        EXPECT_FALSE(ec) << ec.message();
      } else {
        EXPECT_EQ(ec, http::error::header_limit);
      }
    }
  }
}

TEST(RequestParserTest, RefusesHeadsThatLeaveTheMessageEndInDoubt) {
  struct Case {
    std::string_view what;
    std::string_view fields;
    bool accepted;
  };
  const Case cases[] = {
      {"chunked", "host: x\r\ntransfer-encoding: chunked\r\n", true},
      {"chunked last of two codings", "host: x\r\ntransfer-encoding: gzip, chunked\r\n", true},
      {"an empty element after chunked", "host: x\r\ntransfer-encoding: chunked, \r\n", true},
      {"gzip", "host: x\r\ntransfer-encoding: gzip\r\n", false},
      {"identity", "host: x\r\ntransfer-encoding: identity\r\n", false},
      {"chunked, identity", "host: x\r\ntransfer-encoding: chunked, identity\r\n", false},
      {"chunked in the first of two fields", "host: x\r\ntransfer-encoding: chunked\r\ntransfer-encoding: gzip\r\n",
       false},
      {"an empty Transfer-Encoding", "host: x\r\ntransfer-encoding: \r\n", false},
      {"no Host", "content-length: 0\r\n", false},
      {"two Host fields", "host: a\r\nhost: a\r\n", false},
      {"an empty Host", "host: \r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RequestHead head;
    std::string request = "POST /rpc HTTP/1.1\r\n" + std::string(c.fields) + "\r\n";
    auto ec = parse_head(request, head, request.size());
    EXPECT_EQ(!ec, c.accepted) << ec.message();
  }
}

TEST(RequestParserTest, HttpOneZeroNeedsNoHostButTakesAtMostOne) {
  RequestHead head;
  EXPECT_FALSE(parse_head("GET / HTTP/1.0\r\n\r\n", head, 100));
  EXPECT_EQ(head.version, 10);
  EXPECT_TRUE(parse_head("GET / HTTP/1.0\r\nhost: a\r\nhost: b\r\n\r\n", head, 100));
}

TEST(RequestParserTest, TellsALeavingClientFromACutOffHead) {
  RequestHead head;
  EXPECT_EQ(parse_head("", head, 100), http::error::end_of_stream);
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nhost:", head, 100), http::error::partial_message);
}

TEST(RequestParserTest, KeepsTheTargetInOriginForm) {
  struct Case {
    std::string_view target;
    std::string_view kept;
  };
  const Case cases[] = {
      {"/health?x=1", "/health?x=1"},
      {"http://localhost/openrpc.json", "/openrpc.json"},
      {"HTTPS://user@host:8080/import?a=b", "/import?a=b"},
      {"http://localhost", "/"},
      {"http://localhost?next=/rpc", "/"},
      {"ftp://localhost/health", "ftp://localhost/health"},
      {"*", "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RequestHead head;
    std::string request = "OPTIONS " + std::string(c.target) + " HTTP/1.1\r\nhost: x\r\n\r\n";
    ASSERT_FALSE(parse_head(request, head, request.size()));
    EXPECT_EQ(head.target, c.kept);
  }
}

}  // namespace
}  // namespace vorn::ui
