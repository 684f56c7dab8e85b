// The HTTP connection in memory: a client on one end of a socket pair, the
// connection coroutine with the panel's router (and routes of the test's
// own where a handler must misbehave) on the other.
#include "main/connection.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/connection_watch.hpp"
#include "main/http_date.hpp"
#include "main/request_parser.hpp"
#include "main/router.hpp"
#include "support/fake_peer.hpp"

namespace vorn::ui {
namespace {

// Makes an awaited operation return its error code beside its result instead of throwing, so the
// end of a stream is an ordinary value to the coroutines here.
constexpr auto use_tuple = net::as_tuple(use_task);

// One parsed answer; status 0 marks bytes that did not form a whole one.
struct Answer {
  unsigned status;
  std::string body;
};

// The answers in `out`, in order, each framed by its content-length; an
// interim 100 has no body.
std::vector<Answer> answers_in(std::string_view out) {
  std::vector<Answer> answers;
  while (!out.empty()) {
    // A Beast parser reads one message, so each answer gets a new one.
    http::response_parser<http::string_body> parser;
    // Without eager, put() stops after the header and the body would need another call.
    parser.eager(true);
    // Lifts the parser's default limit on the body, so large test answers are not refused on this
    // side.
    parser.body_limit(boost::none);
    beast::error_code ec;
    // The count covers this answer alone; whatever follows in `out` belongs to the next one and is
    // parsed in the next round.
    std::size_t used = parser.put(net::buffer(out.data(), out.size()), ec);
    if (ec || !parser.is_done()) {
      answers.push_back({0, std::string(out)});  // not a whole answer
      break;
    }
    answers.push_back({parser.get().result_int(), parser.get().body()});
    out.remove_prefix(used);
  }
  return answers;
}

// Writes "200 404 " for two answers, with a space after each, so an empty text means that no
// answer came.
std::string statuses(const std::vector<Answer>& answers) {
  std::string text;
  for (const auto& answer : answers) text += std::to_string(answer.status) + " ";
  return text;
}

// HalfClose ends the sending side and goes on reading; Close drops the socket at once and reads
// nothing.
enum class Leave { HalfClose, Close };

class ConnectionTest : public ::testing::Test {
 protected:
  // Sends `input`, then half-closes or closes; everything the server wrote
  // until it closed. Fails the test if the connection does not end within
  // `limit`.
  std::string exchange(std::string_view input, Leave leave = Leave::HalfClose,
                       std::shared_ptr<const Router> with = nullptr) {
    unix_socket client(context);
    ClientSocket server(context.get_executor());
    net::local::connect_pair(client, server);
    // Set before anything is written, so a small buffer already forces the first answer out in
    // pieces.
    if (server_send_buffer) server.set_option(net::socket_base::send_buffer_size(server_send_buffer));
    bool ended = false;
    std::string out;
    // The coroutine reaches its captures through this lambda object, so the lambda is kept in a
    // named local that lives while the context runs.
    auto talk = [&]() -> task<void> {
      co_await net::async_write(client, net::buffer(input), use_tuple);
      if (leave == Leave::Close) {
        // Nothing is read on this path, so the exchange returns an empty text and the check that
        // remains is whether the connection ended.
        client.close();
        co_return;
      }
      // Tells the server that no further request will come, while its answers can still be read
      // until it closes.
      client.shutdown(unix_socket::shutdown_send);
      std::array<char, 65536> chunk;
      for (;;) {
        auto [ec, n] = co_await client.async_read_some(net::buffer(chunk), use_tuple);
        // Appended before the error is looked at, so bytes that arrive together with an error are
        // kept.
        out.append(chunk.data(), n);
        if (ec) co_return;
      }
    };
    // Neither coroutine makes progress until the context runs below, so the order of the two
    // spawns does not matter to the server.
    serve(std::move(server), with ? with : router, [&] { ended = true; });
    net::co_spawn(context, talk(), net::detached);
    // Returns early once no work is left; the five seconds are spent in full when something hangs.
    context.run_for(std::chrono::seconds(5));
    EXPECT_TRUE(ended) << "the connection is still open";
    // A context that has run out of work is stopped, and a second exchange in the same test would
    // return at once without this.
    context.restart();
    return out;
  }

  // The connection's coroutine, cancellable as the server's are; `ended` runs
  // when it ends.
  void serve(ClientSocket server, std::shared_ptr<const Router> table, std::function<void()> ended) {
    // The completion handler ignores the exception it is given, so `ended` runs after a failure as
    // well as after a normal end. Binding the slot is what lets the signal reach the coroutine.
    net::co_spawn(context, serve_connection(std::move(server), std::move(table), cancel),
                  net::bind_cancellation_slot(cancel.slot(), [ended](const std::exception_ptr&) { ended(); }));
  }

  // Members are destroyed in reverse order, so this must stay declared before the context.
  net::cancellation_signal cancel;  // outlives the context, which may still hold a connection
  net::io_context context{1};
  int server_send_buffer = 0;  // the kernel's own size where 0
  // Stands in for the books server and answers any call with id 1. The cases send id 7 and expect
  // 7 back, so a reply passed on unchanged would fail them.
  testing::FakePeer books{[](const testing::FakePeer::Request&) {
    std::string body = R"({"jsonrpc":"2.0","id":1,"result":"forwarded"})";
    return testing::FakePeer::Reply{
        testing::FakePeer::Then::Answer,
        "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
  }};
  // Built from the path of `books`, so it has to be declared after it.
  std::shared_ptr<const Router> router =
      build_router(std::make_shared<const UiServerState>(UiServerState{books.path()}));
};

// The fields are pasted in as they are, so each needs its own CRLF; the content-length is counted
// from the body.
std::string rpc_request(std::string_view body, std::string_view fields = "content-type: application/json\r\n") {
  return "POST /rpc HTTP/1.1\r\nhost: localhost\r\n" + std::string(fields) +
         "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

const std::string page = "GET /health HTTP/1.1\r\nhost: x\r\n\r\n";

// The page that many inputs carry at the end is a probe: a second "200 " shows that the connection
// went on after the first request, and its absence that the connection was closed. The declared
// length of 2097153 is one byte over 2 MiB.
TEST_F(ConnectionTest, AnswersEachRequestOrRefusesAndEndsAsHttpSays) {
  struct Case {
    std::string what;
    std::string input;
    std::string statuses;   // of every answer, in order
    std::string last_body;  // of the last answer, when not empty
  };
  // The case in chunks sends this call with its members in another order: 4 bytes for the opening
  // brace, a quote and "id", then 2a, which is 42 bytes, for the rest. The split falls inside a
  // member name, so the body must be joined before it is parsed.
  const std::string call = R"({"jsonrpc":"2.0","id":7,"method":"books.list"})";
  const Case cases[] = {
      {"two pipelined pages", page + page, "200 200 ", ""},
      {"an unknown path, then a page", "GET /nothing HTTP/1.1\r\nhost: x\r\n\r\n" + page, "404 200 ", ""},
      {"HTTP/1.0 closes after its answer", "GET /health HTTP/1.0\r\n\r\n" + page, "200 ", ""},
      {"nothing at all", "", "", ""},
      {"not HTTP", "HELLO\r\n\r\n" + page, "400 ", ""},
      {"a call, then a page", rpc_request(call) + page, "200 200 ", ""},
      {"a call's reply", rpc_request(call), "200 ", R"({"jsonrpc":"2.0","id":7,"result":"forwarded"})"},
      {"a call in chunks",
       "POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\ntransfer-encoding: chunked\r\n\r\n" +
           std::string("4\r\n{\"id\r\n2a\r\n") + R"(":7,"jsonrpc":"2.0","method":"books.list"})" + "\r\n0\r\n\r\n",
       "200 ", R"({"jsonrpc":"2.0","id":7,"result":"forwarded"})"},
      {"a call that is not JSON", rpc_request("{"), "200 ",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"a call waiting for 100 Continue",
       rpc_request(call, "content-type: application/json\r\nexpect: 100-continue\r\n"), "100 200 ", ""},
      {"a call of another media type ends the connection", rpc_request(call, "content-type: text/plain\r\n") + page,
       "415 ", "Expected request with `Content-Type: application/json`"},
      {"a call declared over 2 MiB ends the connection",
       "POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\ncontent-length: 2097153\r\n\r\n" +
           page,
       "413 ", "Failed to buffer the request body: length limit exceeded"},
      {"a call that is not UTF-8 keeps the connection", rpc_request("[\"\xff\"]") + page, "400 200 ", ""},
      {"a body cut short",
       "POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\ncontent-length: 50\r\n\r\n{", "400 ",
       "Failed to buffer the request body: partial message"},
      {"a Transfer-Encoding not ending in chunked",
       "POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\ntransfer-encoding: gzip\r\n\r\n" +
           rpc_request(call),
       "400 ", ""},
      {"HTTP/1.1 without Host", "GET /health HTTP/1.1\r\n\r\n" + page, "400 ", ""},
      {"a head over 64 KiB", "GET /health HTTP/1.1\r\nhost: x\r\ncookie: " + std::string(70000, 'c') + "\r\n\r\n",
       "431 ", ""},
      {"a page with a body, then a page", "GET /health HTTP/1.1\r\nhost: x\r\ncontent-length: 3\r\n\r\nabc" + page,
       "200 200 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answers = answers_in(exchange(c.input));
    EXPECT_EQ(statuses(answers), c.statuses);
    // An empty `last_body` means that the body is not compared. The test for no answers keeps
    // back() off an empty list, after the statuses have already reported the mismatch.
    if (!c.last_body.empty() && !answers.empty()) {
      EXPECT_EQ(answers.back().body, c.last_body);
    }
  }
}

// A page goes out in one sendfile where the socket takes it whole; where it
// takes less (a full socket takes nothing; one sendfile into a local socket
// takes at most 64 KiB), the rest follows: the same bytes either way.
TEST_F(ConnectionTest, PagesArriveWholeWhetherTheSocketTakesThemAtOnceOrInPieces) {
  auto with_large = std::make_shared<Router>(std::make_shared<const UiServerState>(UiServerState{books.path()}));
  // The body alone is 65536 bytes, so with its head in front the answer cannot pass in a single
  // sendfile of 64 KiB.
  const auto* large = with_large->prepare(text_response(http::status::ok, std::string(64 * 1024, 'x')));
  with_large->add("/health", http::verb::get, large, large, large);
  struct Case {
    std::string what;
    std::shared_ptr<const Router> table;
    int send_buffer;
    int pages;
  };
  const Case cases[] = {
      {"one page", router, 0, 1},
      {"three pipelined pages into a small socket", router, 4096, 3},
      {"a body of 64 KiB behind its head, into a small socket", with_large, 4096, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken from the table that serves the exchange, so the fields and body expected below are the
    // ones that were prepared. std::get throws if the route holds anything else.
    const auto* answer = std::get<const PreparedResponse*>(c.table->route(http::verb::get, "/health"));
    ASSERT_TRUE(answer->dated_index());
    server_send_buffer = c.send_buffer;
    std::string input;
    for (int i = 0; i < c.pages; ++i) input += page;
    // The times around the exchange bracket the second in which an answer can have been dated, so
    // a clock tick in between does not fail the test.
    std::time_t before = std::time(nullptr);
    std::string all = exchange(input, Leave::HalfClose, c.table);
    std::time_t after = std::time(nullptr);
    // Points into `all`, which has to stay alive and unchanged while answers are taken off.
    std::string_view out = all;
    // Takes one answer, dated in a second of the exchange, off the front.
    auto take_answer = [&] {
      for (std::time_t second = before; second <= after; ++second) {
        // The extra byte is for the terminating zero, which appending `date` to a string relies
        // on.
        char date[date_line_size + 1];
        format_date_line(second, date);
        // The answer is rebuilt byte for byte, with the date as the last field; the CRLF after it
        // is the empty line that ends the head.
        std::string whole =
            "HTTP/1.1 200 OK\r\n" + std::string(answer->fields()) + date + "\r\n" + std::string(answer->body());
        if (out.starts_with(whole)) {
          out.remove_prefix(whole.size());
          return true;
        }
      }
      return false;
    };
    for (int i = 0; i < c.pages; ++i) EXPECT_TRUE(take_answer()) << "answer " << i << ": " << out.substr(0, 300);
    // Together with the count above this rules out a piece sent twice, which would leave bytes
    // behind.
    EXPECT_TRUE(out.empty()) << out.size() << " bytes more";
  }
}

TEST_F(ConnectionTest, AConnectionIdleForTwoTicksGivesUpItsFramesAndIsServedStill) {
  unix_socket client(context);
  ClientSocket server(context.get_executor());
  net::local::connect_pair(client, server);
  bool first_frames_ended = false;
  std::string out;
  bool ended_while_idle = false;
  auto talk = [&]() -> task<void> {
    std::array<char, 65536> chunk;
    co_await net::async_write(client, net::buffer(page), use_tuple);
    // An answer that is not yet whole parses as status 0, so the client reads on until the first
    // page is complete and the connection is idle.
    while (out.empty() || answers_in(out).front().status == 0) {
      auto [ec, n] = co_await client.async_read_some(net::buffer(chunk), use_tuple);
      out.append(chunk.data(), n);
      if (ec) co_return;
    }
    // One tick longer than the two after which the frames are given up, so the check does not race
    // the watch.
    net::steady_timer idle(context, 3 * ConnectionWatch::tick);
    co_await idle.async_wait(use_tuple);
    // Copied before the second request is sent: the closing of the connection could also set the
    // flag, and would then hide frames that were kept while idle.
    ended_while_idle = first_frames_ended;
    // Goes over the same socket, so an answer shows that the connection outlived its first
    // coroutine.
    co_await net::async_write(client, net::buffer(page), use_tuple);
    client.shutdown(unix_socket::shutdown_send);
    for (;;) {
      auto [ec, n] = co_await client.async_read_some(net::buffer(chunk), use_tuple);
      out.append(chunk.data(), n);
      if (ec) co_return;
    }
  };
  // The callback fires when the first serve_connection coroutine ends, which here is expected to
  // happen while the client is still connected.
  serve(std::move(server), router, [&] { first_frames_ended = true; });
  net::co_spawn(context, talk(), net::detached);
  context.run_for(std::chrono::seconds(5));
  context.restart();
  EXPECT_TRUE(ended_while_idle);
  EXPECT_EQ(statuses(answers_in(out)), "200 200 ");
}

// Handlers of the test's own: one that fails, one that never answers, one
// that answers after a while.
task<Response> fail(const RequestHead&, std::string, const UiServerState&) {
  // The co_return below makes this a coroutine, so the exception is thrown when the task is
  // awaited and not at the call.
  throw std::runtime_error("the handler failed");
  co_return Response{};
}

task<Response> answer_after(std::chrono::steady_clock::duration delay) {
  net::steady_timer timer(co_await net::this_coro::executor, delay);
  co_await timer.async_wait(use_tuple);
  co_return text_response(http::status::ok, "late");
}

// Far beyond the five seconds an exchange may take, so a test with this handler passes only if the
// wait is given up.
task<Response> never_answer(const RequestHead&, std::string, const UiServerState&) {
  return answer_after(std::chrono::hours(1));
}

// Long enough for the half-close to reach the server while the handler is normally still waiting.
task<Response> answer_late(const RequestHead&, std::string, const UiServerState&) {
  return answer_after(std::chrono::milliseconds(50));
}

// Gives no answer of its own from the head, so the request goes on to the second function of the
// Handler.
std::optional<Response> take_all(const RequestHead&, const UiServerState&) { return std::nullopt; }

// The routes keep the addresses of these three, so they live at namespace scope and outlast the
// tables that the tests build.
const Handler failing{take_all, fail};
const Handler silent{take_all, never_answer};
const Handler slow{take_all, answer_late};

class HandlerConnectionTest : public ConnectionTest {
 protected:
  std::shared_ptr<const Router> with_handlers() {
    auto table = std::make_shared<Router>(std::make_shared<const UiServerState>(UiServerState{books.path()}));
    // Prepared once and shared by the four routes, as the table takes pointers to prepared
    // answers.
    const auto* not_allowed = table->prepare(Response{http::status::method_not_allowed, {}, {}});
    table->add("/fail", http::verb::post, &failing, not_allowed, not_allowed);
    table->add("/silent", http::verb::post, &silent, not_allowed, not_allowed);
    table->add("/slow", http::verb::post, &slow, not_allowed, not_allowed);
    table->add("/health", http::verb::get, table->prepare(text_response(http::status::ok, "up")), not_allowed,
               not_allowed);
    return table;
  }

  // The length of 2 is that of the body "{}" and must change with it.
  static std::string post(std::string_view path) {
    return "POST " + std::string(path) + " HTTP/1.1\r\nhost: x\r\ncontent-length: 2\r\n\r\n{}";
  }
};

TEST_F(HandlerConnectionTest, AFailingHandlerEndsOnlyItsConnectionAndIsLogged) {
  std::ostringstream log;
  // The default logger is shared by the whole process, so it is put back afterwards; otherwise
  // later tests would write to `log`, which ends with this test.
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  auto table = with_handlers();
  std::string out = exchange(post("/fail") + page, Leave::HalfClose, table);
  spdlog::set_default_logger(previous);
  // The page sent behind the failing request gets no answer either, as the connection ends with
  // the handler.
  EXPECT_EQ(out, "");
  EXPECT_NE(log.str().find("Connection ended by an internal failure: the handler failed"), std::string::npos)
      << log.str();
  // A new connection over the same table is still served, so the failure did not spread.
  EXPECT_EQ(statuses(answers_in(exchange(page, Leave::HalfClose, table))), "200 ");
}

// The closing cases expect no statuses because the client reads nothing. Their real check is in
// exchange(): the connection must end within the limit although the handler would wait for an
// hour.
TEST_F(HandlerConnectionTest, AClientThatLeavesEndsTheWorkOneThatHalfClosesGetsTheAnswer) {
  auto table = with_handlers();
  struct Case {
    std::string what;
    std::string input;
    Leave leave;
    std::string statuses;
  };
  const Case cases[] = {
      {"closed while waiting", post("/silent"), Leave::Close, ""},
      {"closed with a request waiting behind", post("/silent") + page, Leave::Close, ""},
      {"half-closed while waiting", post("/slow"), Leave::HalfClose, "200 "},
      {"half-closed with a request waiting behind", post("/slow") + page, Leave::HalfClose, "200 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answers = answers_in(exchange(c.input, c.leave, table));
    EXPECT_EQ(statuses(answers), c.statuses);
    // The first answer is the one that came from the slow handler; a page behind it has the body
    // "up".
    if (!answers.empty()) {
      EXPECT_EQ(answers.front().body, "late");
    }
  }
}

}  // namespace
}  // namespace vorn::ui
