/*
 * Drives the request parser over a connected Unix socket pair and checks which messages it
 * accepts, how it refuses the others and what it leaves in RequestHead. One helper reads a single
 * head, the other a head and the body behind it. Each runs a sending and a reading coroutine on
 * one io_context in the calling thread, so the two share locals by reference without locks. The
 * reader closes the client socket when it is done, so that the sender doesn't go on feeding a
 * refused message. Several tests repeat a text with different step sizes, because the result
 * mustn't depend on how the bytes arrive.
 */
#include "main/request_parser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/chunked_text.hpp"

namespace vorn::ui {
namespace {

// Awaited operations hand back their error code in a tuple and don't throw, so a write to a closed
// socket is an ordinary result here.
constexpr auto use_tuple = net::as_tuple(use_task);

// Sends `bytes` over a socket pair, `step` bytes at a time with a pause
// between, then half-closes; what reading one head from it ended with.
beast::error_code parse_head(std::string_view bytes, RequestHead& head, std::size_t step) {
  // Declared before the sockets so that it outlives them.
  net::io_context context;
  unix_socket client(context);
  ClientSocket server(context.get_executor());
  net::local::connect_pair(client, server);
  // The closure has to be a named local: the coroutine reaches its captures through the closure
  // object, and a temporary one would be gone when the coroutine resumes inside run().
  auto send = [&]() -> task<void> {
    net::steady_timer pause(context);
    // substr clamps at the end, so the last piece may be shorter: 8193 bytes in steps of 1000 are
    // eight full pieces and one of 193.
    for (std::size_t offset = 0; offset < bytes.size(); offset += step) {
      co_await net::async_write(client, net::buffer(bytes.substr(offset, step)), use_tuple);
      // Gives the reader time to take each piece by itself. Without the pause, pieces could pile
      // up in the socket and be read together, and a small step would test little.
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(use_tuple);
    }
    // The reader meets the end of the stream after the last byte, so a head cut short ends in an
    // error and not in an endless wait.
    client.shutdown(unix_socket::shutdown_send);
  };
  // Neither success nor an error that a test compares against, so a reader that never set its
  // result doesn't pass for one that did.
  beast::error_code result = net::error::would_block;
  auto read = [&]() -> task<void> {
    FirstBlock first;
    // The buffer allocates through `first`, which is therefore declared before it and destroyed
    // after it.
    RequestBuffer buffer{FirstBlock::Allocator<char>(first)};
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
  // The fixed parts take 45 bytes, so a size of 65536 leaves 65491 times "v". The size must be at
  // least 45, as the unsigned subtraction would wrap below that.
  return start + std::string(size - start.size() - end.size(), 'v') + end;
}

TEST(RequestParserTest, ReadsHeadsUpTo64KiBWholeStartLineIncluded) {
  struct Case {
    std::size_t size;
    bool accepted;
  };
  // The first step is larger than each head and sends it in one piece; the second cuts the
  // 65537-byte head into 66.
  for (std::size_t step : {std::size_t{1} << 20, std::size_t{1000}}) {
    // 65536 and 65537 stand on either side of the limit. 8193 is one byte more than Beast's own
    // default limit for a header, so it shows that the default isn't in force.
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
  // Transfer-Encoding passes only as a single field whose sole coding is chunked, with no
  // Content-Length before or after it; case and surrounding spaces don't matter. Even "gzip,
  // chunked" is refused. Host must appear exactly once, though its value may be empty.
  const Case cases[] = {
      {"chunked", "host: x\r\ntransfer-encoding: chunked\r\n", true},
      {"Chunked with spaces around", "host: x\r\ntransfer-encoding:  Chunked \r\n", true},
      {"chunked last of two codings", "host: x\r\ntransfer-encoding: gzip, chunked\r\n", false},
      {"an empty element after chunked", "host: x\r\ntransfer-encoding: chunked, \r\n", false},
      {"chunked twice", "host: x\r\ntransfer-encoding: chunked, chunked\r\n", false},
      {"chunked twice, an empty element between", "host: x\r\ntransfer-encoding: chunked, , chunked\r\n", false},
      {"a quoted coding before chunked", "host: x\r\ntransfer-encoding: \"foo\", chunked\r\n", false},
      {"a coding with a parameter before chunked", "host: x\r\ntransfer-encoding: gzip;q=1, chunked\r\n", false},
      {"two words before chunked", "host: x\r\ntransfer-encoding: x y, chunked\r\n", false},
      {"chunked in two fields", "host: x\r\ntransfer-encoding: chunked\r\ntransfer-encoding: chunked\r\n", false},
      {"chunked beside a Content-Length", "host: x\r\ntransfer-encoding: chunked\r\ncontent-length: 4\r\n", false},
      {"a Content-Length before chunked", "host: x\r\ncontent-length: 4\r\ntransfer-encoding: chunked\r\n", false},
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
    // The fields bring their own line ends, so one more \r\n closes the head. Only the head is
    // read, so no body follows even where the fields announce one.
    std::string request = "POST /rpc HTTP/1.1\r\n" + std::string(c.fields) + "\r\n";
    auto ec = parse_head(request, head, request.size());
    EXPECT_EQ(!ec, c.accepted) << ec.message();
  }
}

TEST(RequestParserTest, HttpOneZeroNeedsNoHostButTakesAtMostOne) {
  RequestHead head;
  EXPECT_FALSE(parse_head("GET / HTTP/1.0\r\n\r\n", head, 100));
  // The version is held as major times ten plus minor, so 1.0 is 10.
  EXPECT_EQ(head.version, 10);
  EXPECT_TRUE(parse_head("GET / HTTP/1.0\r\nhost: a\r\nhost: b\r\n\r\n", head, 100));
}

TEST(RequestParserTest, SkipsEmptyLinesBeforeTheRequestLine) {
  for (std::string_view before : {"\r\n", "\r\n\r\n"}) {
    // A step of one byte parts each \r from its \n, so the skipping also has to cope with half a
    // line end at the end of a read.
    for (std::size_t step : {std::size_t{1}, std::size_t{100}}) {
      SCOPED_TRACE(std::to_string(before.size()) + " bytes before, read " + std::to_string(step) + " at a time");
      RequestHead head;
      EXPECT_FALSE(parse_head(std::string(before) + "GET /health HTTP/1.1\r\nhost: x\r\n\r\n", head, step));
      EXPECT_EQ(head.target, "/health");
    }
  }
  RequestHead head;
  // An empty line begins no request, so closing after it counts as a client that left and not as a
  // cut message.
  EXPECT_EQ(parse_head("\r\n", head, 100), http::error::end_of_stream);
}

TEST(RequestParserTest, OnlyAnHttpOneOneClientMayAskFor100Continue) {
  for (auto [version, expects] : {std::pair{"1.1", true}, std::pair{"1.0", false}}) {
    RequestHead head;
    std::string request =
        std::string("POST /rpc HTTP/") + version + "\r\nhost: x\r\nexpect: 100-continue\r\ncontent-length: 2\r\n\r\n";
    // The 1.0 request is accepted as well; only its expectation is ignored. The two announced body
    // bytes are never sent, since reading stops after the head.
    ASSERT_FALSE(parse_head(request, head, request.size()));
    EXPECT_EQ(head.expect_continue, expects) << version;
  }
}

// Sends `bytes` to a parser that has read the head before them, `step`
// bytes at a time; what reading the rest of the message ended with.
beast::error_code parse_body(std::string_view head_bytes, std::string_view body_bytes, std::size_t step) {
  net::io_context context;
  unix_socket client(context);
  ClientSocket server(context.get_executor());
  net::local::connect_pair(client, server);
  beast::error_code result = net::error::would_block;
  std::size_t sent = 0;
  auto send = [&]() -> task<void> {
    // The head goes out in one write; `step` cuts only the body.
    co_await net::async_write(client, net::buffer(head_bytes), use_tuple);
    for (; sent < body_bytes.size(); sent += step) {
      // There is no pause here, so pieces may reach the reader joined. A body too large for the
      // socket's buffer leaves this write waiting until the reader takes more or closes the
      // client, and the error then ends the sender.
      auto [ec, n] = co_await net::async_write(client, net::buffer(body_bytes.substr(sent, step)), use_tuple);
      if (ec) co_return;
    }
    client.shutdown(unix_socket::shutdown_send);
  };
  auto read = [&]() -> task<void> {
    FirstBlock first;
    RequestBuffer buffer{FirstBlock::Allocator<char>(first)};
    RequestHead head;
    RequestParser parser(head);
    std::string body;
    auto ec = co_await read_request_head(server, buffer, parser);
    // After a refused head the body isn't read, and the head's error stays the result.
    if (!ec) {
      parser.collect_body(&body);
      ec = co_await read_request_body(server, buffer, parser);
    }
    result = ec;
    // What the parser may hold unparsed stays within the limits: a last
    // chunk's line and a trailer section, and one read.
    EXPECT_LE(buffer.size(), 2 + 2 * max_request_head + 65536);
    client.close();
  };
  net::co_spawn(context, send(), net::detached);
  net::co_spawn(context, read(), net::detached);
  context.run();
  return result;
}

// A chunk-size line or a trailer section is refused past max_request_head
// bytes with its line ends, whether it ends or not, however it is sent.
TEST(RequestParserTest, BoundsChunkSizeLinesAndTrailers) {
  using testing::chunk_line, testing::trailer_section;
  const std::string head = "POST /rpc HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n";
  // 4 MiB without a line end: the refusal has to come while the line is still open.
  const std::string endless(4 * 1024 * 1024, 'a');
  constexpr std::size_t limit = max_request_head;
  // A complete chunk, put in front so that the line under test is a later one.
  const std::string first = "5\r\nhello\r\n";
  struct Case {
    std::string what;
    std::string body;
    beast::error_code expected;
  };
  // First, later and last chunk lines and the trailer are each tried at the limit and one byte
  // over. The row of leading zeros has limit - 2 zeros, the digit 3 and \r\n, which makes limit +
  // 1 bytes. The closing row spends the full limit twice and passes, so the last line and the
  // trailer are measured separately.
  const Case cases[] = {
      {"an endless chunk extension", "5;" + endless, http::error::buffer_overflow},
      {"an endless trailer field", "5\r\nhello\r\n0\r\nx-t: " + endless, http::error::buffer_overflow},
      {"many trailer fields",
       "0\r\n" +
           [] {
             // Each field is 8 bytes, so the loop ends at exactly 200,000 bytes with 25,000
             // fields: no single line is long, only the section as a whole.
             std::string fields;
             while (fields.size() < 200000) fields += "x-t: v\r\n";
             return fields;
           }(),
       http::error::buffer_overflow},
      {"an extension within the limit", "5;" + std::string(60000, 'a') + "\r\nhello\r\n0\r\n\r\n", {}},
      {"a trailer within the limit", "5\r\nhello\r\n0\r\nx-t: " + std::string(60000, 'a') + "\r\n\r\n", {}},
      {"a cut chunk", "5\r\nhel", http::error::partial_message},
      {"a 66,000-byte extension that ends", "5;" + std::string(66000, 'a') + "\r\nhello\r\n0\r\n\r\n",
       http::error::buffer_overflow},
      {"a 70,000-byte trailer that ends", first + "0\r\n" + trailer_section(70000), http::error::buffer_overflow},
      {"a first line of the limit", chunk_line("5", limit) + "hello\r\n0\r\n\r\n", {}},
      {"a first line a byte over", chunk_line("5", limit + 1) + "hello\r\n0\r\n\r\n", http::error::buffer_overflow},
      {"a later line of the limit", first + chunk_line("3", limit) + "abc\r\n0\r\n\r\n", {}},
      {"a later line a byte over", first + chunk_line("3", limit + 1) + "abc\r\n0\r\n\r\n",
       http::error::buffer_overflow},
      {"a size in leading zeros a byte over", first + std::string(limit - 2, '0') + "3\r\nabc\r\n0\r\n\r\n",
       http::error::buffer_overflow},
      {"a last line of the limit", first + chunk_line("0", limit) + "\r\n", {}},
      {"a last line a byte over", first + chunk_line("0", limit + 1) + "\r\n", http::error::buffer_overflow},
      {"a trailer of the limit", first + "0\r\n" + trailer_section(limit), {}},
      {"a trailer a byte over", first + "0\r\n" + trailer_section(limit + 1), http::error::buffer_overflow},
      {"a last line and a trailer of the limit each", first + chunk_line("0", limit) + trailer_section(limit), {}},
  };
  for (const auto& c : cases) {
    // The first step is 4 MiB, which sends all but the two endless bodies in one piece. The
    // smaller ones cut lines in the middle, so a count has to carry on from one read to the next.
    for (std::size_t step : {std::size_t{1} << 22, std::size_t{7000}, std::size_t{1000}}) {
      SCOPED_TRACE(c.what + ", sent " + std::to_string(step) + " at a time");
      EXPECT_EQ(parse_body(head, c.body, step), c.expected);
    }
  }
}

TEST(RequestParserTest, TellsALeavingClientFromACutOffHead) {
  RequestHead head;
  // Nothing arrived, so no request was lost. In the next line a request has begun, and the same
  // close is a cut message.
  EXPECT_EQ(parse_head("", head, 100), http::error::end_of_stream);
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nhost:", head, 100), http::error::partial_message);
}

TEST(RequestParserTest, KeepsTheTargetInOriginForm) {
  struct Case {
    std::string_view target;
    std::string_view kept;
  };
  // For http and https, in either case, the scheme and authority go, with user and port. A missing
  // path becomes "/", and a query straight after the host is dropped with it: the slash in
  // "?next=/rpc" doesn't start a path. Another scheme and "*" stay as they came.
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
    // OPTIONS is the method that may ask for "*", so one method serves all the rows.
    std::string request = "OPTIONS " + std::string(c.target) + " HTTP/1.1\r\nhost: x\r\n\r\n";
    ASSERT_FALSE(parse_head(request, head, request.size()));
    EXPECT_EQ(head.target, c.kept);
  }
}

}  // namespace
}  // namespace vorn::ui
