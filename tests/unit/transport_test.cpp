/*
 * Tests the client side of JSON-RPC over HTTP on a Unix socket, against a peer that plays scripted
 * answers. OpenRpcTransport::connect() only probes the path; a later call opens a connection of
 * its own, so the peer sees two for one call, while http_post() alone makes one. The tests compare
 * whole error texts, as these tell a failed connect, a broken exchange, a refusing server and an
 * unreadable answer apart. The peer runs beside the test, so what it has recorded is waited for
 * before it is read.
 */
#include "core/openrpc/transport/transport.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/openrpc/transport/answer_reader.hpp"
#include "core/openrpc/transport/unix_connect.hpp"
#include "core/openrpc/transport/upstream.hpp"
#include "support/fake_peer.hpp"
#include "support/rpc_assertions.hpp"

namespace vorn::openrpc {
namespace {

using namespace std::chrono_literals;
using Kind = OpenRpcError::Kind;
using vorn::testing::FakePeer;
using vorn::testing::http_answer;

// ---- a scripted peer on a real Unix socket --------------------------------

std::string chunked(std::initializer_list<std::string_view> parts) {
  // Each part becomes its size in hex, a line end, the bytes and another line end; a part of 17
  // bytes starts with "11\r\n". Parts must not be empty, because a size of 0 ends the body.
  std::string body;
  for (auto part : parts) {
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    body.append(size).append(part).append("\r\n");
  }
  return body + "0\r\n\r\n";
}

// Expects a request whose head is complete, since the body is found by the blank line after it.
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// Runs one task to its end on a fresh io_context of this thread.
template <class T>
T run_task(task<T> work) {
  net::io_context context;
  // An optional, so that T needs no default constructor.
  std::optional<T> out;
  net::co_spawn(
      context, [&]() -> task<void> { out.emplace(co_await std::move(work)); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  context.run();
  // There is a value here: the task either stored one or threw, and an exception has already left
  // through run().
  return std::move(*out);
}

RpcResult<Json> call_once(const std::string& path, std::string_view method = "m", const Json& params = {}) {
  // The lambda's captures are reached through the closure, a temporary that lives to the end of
  // this return statement and so outlasts run_task(). Storing the task for later would leave the
  // coroutine with references to a closure that is gone.
  return run_task([&]() -> task<RpcResult<Json>> {
    auto transport = co_await OpenRpcTransport::connect(path);
    if (!transport) co_return unexpected(std::move(transport.error()));
    co_return co_await (*transport)->call<Json>(method, params);
  }());
}

// Puts success and failure into one text, so that a table can state either as a plain string.
std::string outcome_text(const RpcResult<Json>& outcome) {
  return outcome ? "result " + outcome->dump() : outcome.error().text();
}

// ---- connect --------------------------------------------------------------

TEST(TransportConnect, FailsWithTheSystemsReason) {
  // No connection is made to this peer; it lends its directory for the two paths below.
  FakePeer server;
  std::string missing = server.dir() + "/missing.sock";
  std::string refused = server.dir() + "/refused.sock";
  {
    // Binding creates the socket file, and closing without listen() leaves it behind, which gives
    // "Connection refused" and not a missing file.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, refused.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nothing listens
  }
  // Longer than the address structure can hold, so the failure has to be reported and the path not
  // cut to some other one.
  std::string too_long = "/tmp/" + std::string(200, 'x');
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {missing, "Connection error: Failed to connect to " + missing + ": No such file or directory"},
      {refused, "Connection error: Failed to connect to " + refused + ": Connection refused"},
      {too_long, "Connection error: Failed to connect to " + too_long + ": File name too long"},
      // Never the abstract socket that an all-zero address names.
      {"", "Connection error: Failed to connect to : No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_CALL_FAILS_AS(run_task(OpenRpcTransport::connect(c.path)), Kind::Connection, c.text);
  }
}

TEST(TransportConnect, ProbeSendsNothing) {
  FakePeer server;
  auto transport = run_task(OpenRpcTransport::connect(server.path()));
  ASSERT_TRUE(transport) << transport.error().text();
  EXPECT_EQ((*transport)->socket_path(), server.path());
  EXPECT_EQ((*transport)->request_path(), "/rpc");
  // The peer notes a connection when it is over, which may be after connect() has returned here.
  ASSERT_TRUE(server.wait_for([](const auto& done) { return done.size() == 1; }));
  auto connections = server.finished();
  EXPECT_EQ(connections[0].received, "");
  EXPECT_TRUE(connections[0].peer_closed);
  EXPECT_EQ(server.requests_seen(), 0u);
}

// ---- call -----------------------------------------------------------------

TEST(TransportCall, SendsOnlyTheRequestLineThreeHeadersAndTheBody) {
  FakePeer server;
  server.script({FakePeer::Then::Answer, http_answer("HTTP/1.1 200 OK", R"({"jsonrpc":"2.0","result":1,"id":1})")});
  // The params are given with "query" first; the body expected below has them sorted, "limit"
  // first.
  auto outcome = call_once(server.path(), "search.query", Json::parse(R"({"query":"x","limit":5})"));
  EXPECT_EQ(outcome_text(outcome), "result 1");

  // The peer files a connection after closing it, which may come after the answer is read.
  ASSERT_TRUE(server.wait_for([](const auto& done) { return done.size() == 2; }));
  auto connections = server.finished();
  ASSERT_EQ(connections.size(), 2u);  // the probe, then the call
  const std::string& request = connections[1].received;
  std::string body = R"({"jsonrpc":"2.0","method":"search.query","params":{"limit":5,"query":"x"},"id":1})";
  EXPECT_EQ(body_of(request), body);
  std::string head = request.substr(0, request.find("\r\n\r\n"));
  std::vector<std::string> lines;
  // Splits the head at its line ends. For the last line find() gives npos, which min() turns into
  // the head's size, so `at` moves past the end and the loop stops.
  for (std::size_t at = 0; at <= head.size();) {
    auto end = std::min(head.find("\r\n", at), head.size());
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "POST /rpc HTTP/1.1");
  // A set, because the order of the header lines is left open; the request line before them is
  // checked by its place.
  std::set<std::string> headers(lines.begin() + 1, lines.end());
  EXPECT_EQ(headers, (std::set<std::string>{"content-type: application/json", "host: localhost",
                                            "content-length: " + std::to_string(body.size())}));
}

TEST(TransportCall, NumbersRequestsFromOnePerClient) {
  FakePeer server;
  // The result is null, which reads as no result, so these calls fail as well. The test is about
  // the ids that were sent, not about the outcomes.
  auto ok = http_answer("HTTP/1.1 200 OK", R"({"jsonrpc":"2.0","result":null,"id":7})");
  server.script({FakePeer::Then::Close});  // the first call fails, but still uses its id
  for (int i = 0; i < 3; ++i) server.script({FakePeer::Then::Answer, ok});

  ::testing::internal::CaptureStderr();
  // The first client makes three calls and a second one a single call, which uses up the four
  // scripted replies; the probes take none. All runs in one task so that the first client lives
  // across its calls.
  std::vector<std::string> outcomes = run_task([&]() -> task<std::vector<std::string>> {
    std::vector<std::string> texts;
    auto first = co_await OpenRpcTransport::connect(server.path());
    for (int i = 0; i < 3; ++i) texts.push_back(outcome_text(co_await (*first)->call<Json>("m", Json::object())));
    auto fresh = co_await OpenRpcTransport::connect(server.path());
    texts.push_back(outcome_text(co_await (*fresh)->call<Json>("m", Json::object())));
    co_return texts;
  }());
  ::testing::internal::GetCapturedStderr();

  // rfind() with position 0 matches only at the start, so the system's own words after the prefix
  // stay open.
  EXPECT_EQ(outcomes[0].rfind("Transport error: Request failed: ", 0), 0u) << outcomes[0];
  EXPECT_EQ(outcomes[1], "Invalid response: Response contains neither result nor error");
  // Bodies are kept as requests arrive, before any answer: complete once the calls are.
  std::vector<std::uint64_t> ids;
  for (const auto& body : server.bodies()) ids.push_back(Json::parse(body).at("id").get<std::uint64_t>());
  // The failed call took 1, the next two 2 and 3, and the new client starts again at 1: the
  // counter belongs to the client, not to the process.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 1}));
}

TEST(TransportCall, AnswersOfTheServer) {
  // What follows this prefix is the JSON parser's own wording, so those rows compare only the
  // beginning.
  constexpr std::string_view unreadable = "Deserialization error: Failed to parse response: ";
  std::string big(3 * 1024 * 1024, 'x');
  // The bad byte stands at index 27: 17 bytes up to the first comma, 9 for "result": and the
  // opening quote. The error must name that index.
  std::string bad_utf8 = "{\"jsonrpc\":\"2.0\",\"result\":\"\xFF\",\"id\":1}";
  struct Case {
    std::string answer;
    std::string text;  // the outcome, or its start when `prefix_only`
    bool prefix_only = false;
  };
  // Any 2xx status is read as an answer, so 299 gives a result, and 204 fails only for having no
  // JSON. For other statuses the reason comes from the known codes and not from the server: "404
  // Gone Away" is reported as Not Found. A bad byte is replaced in the text of an HTTP error but
  // fails a 200 answer. The body may end by its length, by chunks or with the stream.
  const Case cases[] = {
      {http_answer("HTTP/1.1 500 Internal Server Error", "boom"),
       "Transport error: HTTP 500 Internal Server Error from /rpc: boom"},
      {http_answer("HTTP/1.1 599 Whatever", "x"), "Transport error: HTTP 599 <unknown status code> from /rpc: x"},
      {http_answer("HTTP/1.1 425 Early", "x"), "Transport error: HTTP 425 Too Early from /rpc: x"},
      {http_answer("HTTP/1.1 499 Client Closed", ""), "Transport error: HTTP 499 <unknown status code> from /rpc: "},
      {http_answer("HTTP/1.1 404 Gone Away",
                   "a\xFF"
                   "b"),
       "Transport error: HTTP 404 Not Found from /rpc: a\xEF\xBF\xBD"
       "b"},
      {http_answer("HTTP/1.1 300 Multiple Choices", "{}"), "Transport error: HTTP 300 Multiple Choices from /rpc: {}"},
      {http_answer("HTTP/1.1 200 OK", ""), std::string(unreadable), true},
      {"HTTP/1.1 204 No Content\r\n\r\n", std::string(unreadable), true},
      {http_answer("HTTP/1.1 200 OK", bad_utf8),
       "Deserialization error: Response is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index " +
           std::to_string(bad_utf8.find('\xFF'))},
      {http_answer("HTTP/1.1 299 Fine", R"({"jsonrpc":"2.0","result":[1],"id":1})"), "result [1]"},
      {http_answer("HTTP/1.1 200 OK", R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"nope"},"id":1})"),
       "RPC error -32601: nope"},
      {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n" +
           chunked({R"({"jsonrpc":"2.0",)", R"("result":"c","id":1})"}),
       R"(result "c")"},
      {"HTTP/1.1 200 OK\r\n\r\n{\"jsonrpc\":\"2.0\",\"result\":\"eof\",\"id\":1}", R"(result "eof")"},
      {http_answer("HTTP/1.1 200 OK", R"({"jsonrpc":"2.0","result":")" + big + R"(","id":1})"),
       R"(result ")" + big + R"(")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 40));
    FakePeer server;
    server.script({FakePeer::Then::Answer, c.answer});
    ::testing::internal::CaptureStderr();
    std::string text = outcome_text(call_once(server.path()));
    std::string errors = ::testing::internal::GetCapturedStderr();
    if (c.prefix_only) EXPECT_TRUE(text.starts_with(c.text)) << text;
    else EXPECT_EQ(text, c.text);
    // An answer that arrived whole is no broken connection, whatever its status or content, so
    // stderr stays empty.
    EXPECT_EQ(errors, "");
  }
}

// A connection that breaks once established says so on stderr as well.
TEST(TransportCall, BrokenConnections) {
  struct Case {
    FakePeer::Reply script;
    std::string_view prefix;
  };
  // The place of the break decides the prefix: without a complete, readable head the request
  // failed; after one, reading the body failed.
  const Case cases[] = {
      {{FakePeer::Then::Close, ""}, "Transport error: Request failed: "},
      {{FakePeer::Then::Answer, "HTTP/1.1 200 OK\r\ncontent-"}, "Transport error: Request failed: "},
      {{FakePeer::Then::Answer, "not http at all\r\n\r\n"}, "Transport error: Request failed: "},
      {{FakePeer::Then::Answer, "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n{\"jsonrpc\""},
       "Transport error: Failed to read response body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.bytes.empty() ? "closed" : c.script.bytes);
    FakePeer server;
    server.script(c.script);
    ::testing::internal::CaptureStderr();
    auto outcome = call_once(server.path());
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_CALL_FAILS_WITH(outcome, Kind::Transport, c.prefix);
    // The check above does not stop the test, and a successful outcome has no error() to read.
    if (outcome) continue;
    // The cause is the system's or the library's wording, so it is not fixed here; stderr just has
    // to repeat the same one.
    std::string cause = outcome.error().text().substr(c.prefix.size());
    EXPECT_FALSE(cause.empty());
    EXPECT_EQ(errors, "OpenRPC transport: connection error: " + cause + "\n");
  }
}

// More than the socket's buffer takes at once: the rest goes as it drains.
TEST(TransportCall, SendsARequestLargerThanTheSocketTakesAtOnce) {
  FakePeer server;
  server.script({FakePeer::Then::Answer, http_answer("HTTP/1.1 200 OK", "{}")});
  // Bytes that differ along the body, so that a piece sent twice or left out shows.
  std::string body(8 << 20, '\0');
  // Stepping by 7 runs through all 26 letters before repeating, from 'a' to 'h' and on, and i /
  // 4099 shifts the pattern by one letter every 4,099 bytes. Blocks of a power-of-two size
  // therefore do not line up with it.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  auto answer = run_task(http_post(server.path(), "/rpc", body));
  ASSERT_TRUE(answer) << answer.error().text();
  // http_post() makes no probe, so the request is the only connection.
  ASSERT_TRUE(server.wait_for([](const auto& done) { return done.size() == 1; }));
  EXPECT_EQ(body_of(server.finished()[0].received), body);
}

TEST(TransportCall, SocketGoneAfterTheProbe) {
  std::string path;
  auto outcome = run_task([&]() -> task<RpcResult<Json>> {
    std::shared_ptr<OpenRpcTransport> transport;
    {
      // The peer lives only in this block. It is destroyed between connect() and the call, and its
      // socket file goes with it.
      FakePeer server;
      path = server.path();
      auto connected = co_await OpenRpcTransport::connect(path);
      if (!connected) co_return unexpected(std::move(connected.error()));
      transport = *connected;
    }
    // Fails with a connect error and not a transport error, which shows that the call connects
    // anew and keeps nothing open from the probe.
    co_return co_await transport->call<Json>("m", Json::object());
  }());
  EXPECT_EQ(outcome_text(outcome), "Connection error: Failed to connect to " + path + ": No such file or directory");
}

// What a server declares or sends beyond the answer limit fails the call
// like an unreadable answer, before the memory is taken.
TEST(TransportCall, AnswersBeyondTheLimitAreRefused) {
  constexpr std::string_view body_failed = "Transport error: Failed to read response body: ";
  constexpr std::string_view head_failed = "Transport error: Request failed: ";
  // The smallest body that must be refused, one byte more than the limit.
  std::string over(max_answer_bytes + 1, ' ');
  std::string chunk_head = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
  struct Case {
    std::string name;
    std::string answer;
    std::string_view why = "body limit exceeded";
  };
  // The limit applies to declared lengths, to single chunks, to the sum of chunks and to a body
  // that ends with the stream, for error statuses too. A length beyond 64 bits fails while the
  // head is parsed, hence its other message. The chunk size 4000000 is hex for 67,108,864 (64 MiB)
  // and must equal max_answer_bytes, so a new limit has to be entered there as well.
  const Case cases[] = {
      {"declared 30 GB", "HTTP/1.1 200 OK\r\ncontent-length: 30000000000\r\n\r\n{\"jsonrpc\""},
      {"declared beyond 64 bits", "HTTP/1.1 200 OK\r\ncontent-length: 99999999999999999999999\r\n\r\n",
       "bad Content-Length"},
      {"declared one byte over",
       "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(max_answer_bytes + 1) + "\r\n\r\n"},
      {"100 MiB sent in full", http_answer("HTTP/1.1 200 OK", std::string(100 << 20, ' '))},
      {"one byte over, up to the end of the stream", "HTTP/1.1 200 OK\r\n\r\n" + over},
      {"a chunk declared 1 TB", chunk_head + "10000000000\r\n"},
      {"chunks adding up to one byte over",
       chunk_head + "4000000\r\n" + std::string(max_answer_bytes, ' ') + "\r\n1\r\n \r\n0\r\n\r\n"},
      {"an error status, 100 MiB", http_answer("HTTP/1.1 500 Internal Server Error", std::string(100 << 20, 'e'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer server;
    server.script({FakePeer::Then::Answer, c.answer});
    ::testing::internal::CaptureStderr();
    auto outcome = call_once(server.path());
    std::string errors = ::testing::internal::GetCapturedStderr();
    // The reason also selects the prefix: going over the limit is a failure of the body, a bad
    // Content-Length one of the head.
    EXPECT_CALL_FAILS_AS(outcome, Kind::Transport,
                         std::string(c.why == "body limit exceeded" ? body_failed : head_failed) + std::string(c.why));
    EXPECT_EQ(errors, "OpenRPC transport: connection error: " + std::string(c.why) + "\n");
  }
}

// Interim answers (100 Continue, 103 Early Hints) come before the real one.
TEST(TransportCall, InterimHeadsAreSkipped) {
  auto ok = http_answer("HTTP/1.1 200 OK", R"({"jsonrpc":"2.0","result":"final","id":1})");
  struct Case {
    std::string name;
    std::string answer;
    std::string text;
  };
  // A 1xx head has no body, and the next head follows directly in the same bytes. 101 ends the
  // search, since HTTP is over on that connection; it is reported as an unsuccessful status, and
  // what comes after it is not taken for its body.
  const Case cases[] = {
      {"100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + ok, R"(result "final")"},
      {"103 with fields", "HTTP/1.1 103 Early Hints\r\nlink: </a.css>; rel=preload\r\n\r\n" + ok, R"(result "final")"},
      {"several", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok,
       R"(result "final")"},
      {"then an error status", "HTTP/1.1 100 Continue\r\n\r\n" + http_answer("HTTP/1.1 503 Busy", "later"),
       "Transport error: HTTP 503 Service Unavailable from /rpc: later"},
      {"101 is final", "HTTP/1.1 101 Switching Protocols\r\nupgrade: x\r\n\r\n" + ok,
       "Transport error: HTTP 101 Switching Protocols from /rpc: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer server;
    server.script({FakePeer::Then::Answer, c.answer});
    EXPECT_EQ(outcome_text(call_once(server.path())), c.text);
  }
}

// A listener that never accepts, with its queue filled by raw connections.
struct FullListener {
  // Asks for a backlog of 0 and then connects until the system takes no more, because how many
  // connections still fit is up to the system.
  explicit FullListener(const std::string& path) : listener(FakePeer::listen_unix(path, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (;;) {
      // The sockets must not block: on a full queue a blocking connect() would wait forever, as
      // nobody accepts here.
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      // Stored before connecting, so that the one that fails and ends the loop is closed by the
      // destructor too.
      queued.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    }
  }
  ~FullListener() {
    for (int fd : queued) ::close(fd);
    ::close(listener);
  }
  int listener;
  std::vector<int> queued;
};

// A full accept queue is waited out briefly, then the connect fails as any
// other, whether for the probe or for a call.
TEST(TransportConnect, FullQueueGivesUpAfterTheBusyLimit) {
  FakePeer server;
  std::string path = server.dir() + "/full.sock";
  FullListener full(path);
  auto started = std::chrono::steady_clock::now();
  auto probe = run_task(OpenRpcTransport::connect(path));
  auto probe_time = std::chrono::steady_clock::now() - started;
  std::string busy = "Connection error: Failed to connect to " + path + ": Resource temporarily unavailable";
  EXPECT_CALL_FAILS_AS(probe, Kind::Connection, busy);
  // The upper bound leaves room for a loaded machine; without a limit the
  // connect would never end at all.
  constexpr auto slack = 1500ms;
  // The lower bound shows that the connect really kept trying and did not give up at the first
  // refusal.
  EXPECT_GE(probe_time, connect_busy_limit);
  EXPECT_LT(probe_time, connect_busy_limit + slack);

  started = std::chrono::steady_clock::now();
  // http_post() makes its own connection, so a call has to meet the same limit without a probe
  // before it.
  auto post = run_task(http_post(path, "/rpc", "{}"));
  EXPECT_CALL_FAILS_AS(post, Kind::Connection, busy);
  EXPECT_LT(std::chrono::steady_clock::now() - started, connect_busy_limit + slack);
}

TEST(HttpPost, RefusesATargetThatIsNotAPath) {
  FakePeer server;
  // A target has to start with "/" and hold no space or line break; the third one would otherwise
  // add a header line of its own to the request. The last is 129 bytes long, one more than fits.
  for (std::string target : {std::string("rpc"), std::string("/rpc x"), std::string("/rpc\r\nx-injected: 1"),
                             std::string(), "/" + std::string(128, 'a')}) {
    SCOPED_TRACE(target);
    EXPECT_CALL_FAILS_WITH(run_task(http_post(server.path(), target, "{}")), Kind::Transport,
                           "Transport error: Failed to build request: ");
  }
  // Refused before connecting: the server never hears of it.
  EXPECT_FALSE(server.wait_for([](const auto& done) { return !done.empty(); }, 50ms));
  server.script({FakePeer::Then::Answer, http_answer("HTTP/1.1 200 OK", "{}")});
  // 128 bytes with the slash, the longest that is accepted. It is sent to a scripted answer, so
  // the success is a real exchange.
  std::string longest = "/" + std::string(127, 'a');
  EXPECT_TRUE(run_task(http_post(server.path(), longest, "{}"))) << "the longest target that fits the head";
}

// The caller leaving ends the call: the upstream connection closes at once
// and nothing is reported as broken.
TEST(HttpPost, CancellationClosesTheConnection) {
  using namespace net::experimental::awaitable_operators;
  FakePeer server;
  // The peer keeps the request without answering, so the cancellation is what has to end the call.
  server.script({FakePeer::Then::Hold});
  net::io_context context;
  // A timer that does not run out on its own; cancel() makes its wait complete and so stands for
  // the caller leaving.
  net::steady_timer caller_gone(context, net::steady_timer::time_point::max());
  bool finished = false;
  net::co_spawn(
      context,
      [&]() -> task<void> {
        auto post = [&]() -> task<std::string> {
          auto body = co_await http_post(server.path(), "/rpc", "{}");
          co_return body ? *body : body.error().text();
        };
        // The operator ends with the first side that succeeds and cancels the other. as_tuple is
        // needed for that: it returns the timer's cancellation as a value, while an exception
        // would count as a failure and leave the operator waiting for the post.
        co_await (post() || caller_gone.async_wait(net::as_tuple(use_task)));
        finished = true;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  // Runs the context in slices of 10 ms until the peer has seen the request, so that the
  // cancellation meets a call waiting for its answer and not one still connecting.
  for (auto deadline = std::chrono::steady_clock::now() + 5s; server.requests_seen() == 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the request never arrived";
    context.run_for(10ms);
  }
  ::testing::internal::CaptureStderr();
  // Cancelled between two runs of the context on this same thread, so no handler runs at the same
  // time.
  caller_gone.cancel();
  // Returns as soon as no work is left; the 5 seconds only bound a call that fails to end.
  context.run_for(5s);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(finished);
  // The peer has to see the connection closed from this side, which shows that the socket was
  // released and not merely abandoned.
  EXPECT_TRUE(server.wait_for([](const auto& done) { return done.size() == 1 && done[0].peer_closed; }, 2s));
}

}  // namespace
}  // namespace vorn::openrpc
