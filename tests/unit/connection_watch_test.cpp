// The connection watch with ticks the test chooses: its own timer is set to
// an hour, and tick_now() brings each tick at a known step.
#include "main/connection_watch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "main/connection.hpp"
#include "main/router.hpp"

namespace vorn::ui {
namespace {

constexpr auto use_tuple = net::as_tuple(use_task);

class ConnectionWatchTest : public ::testing::Test {
 protected:
  ConnectionWatchTest() { reconnect(); }

  // A new pair in place of the last: the old ends close.
  void reconnect() {
    client = unix_socket(context);
    server = ClientSocket(context.get_executor());
    net::local::connect_pair(client, server);
  }

  // Runs what is ready without waiting: the watch's own timer never comes.
  void settle() {
    context.restart();
    context.poll();
  }

  net::io_context context{1};
  ConnectionWatch& watch = net::make_service<ConnectionWatch>(context, std::chrono::hours(1));
  unix_socket client{context};
  ClientSocket server{context.get_executor()};
};

TEST_F(ConnectionWatchTest, AWaitIsParkedAfterAWholeTickAndItsReadCancelled) {
  ConnectionWatch::Wait wait(watch, server);
  std::array<char, 16> bytes;
  beast::error_code read_error;
  bool read = false;
  server.async_read_some(net::buffer(bytes), [&](beast::error_code ec, std::size_t) {
    read = true;
    read_error = ec;
  });
  settle();
  watch.tick_now();
  settle();
  EXPECT_FALSE(wait.parked()) << "a wait younger than a whole tick stays";
  EXPECT_FALSE(read);
  watch.tick_now();
  EXPECT_TRUE(wait.parked());
  settle();
  EXPECT_TRUE(read);
  EXPECT_EQ(read_error, net::error::operation_aborted);
}

// Each wait with its read pending, as a connection's is; the newest beyond
// most_waits parks the oldest at once, unless that has waited less than an
// eighth of a tick (an hour here, so only those that came while the waits
// were few count as old, however long the machine has been up), and a wait
// that ends makes room.
TEST_F(ConnectionWatchTest, WaitsBeyondTheMostParkTheOldestAtOnce) {
  struct Waiting {
    explicit Waiting(net::io_context& context) : client(context), server(context.get_executor()) {}
    unix_socket client;
    ClientSocket server;
    std::optional<ConnectionWatch::Wait> wait;
    std::array<char, 16> bytes;
    std::optional<beast::error_code> read;
  };
  std::deque<Waiting> waiting;
  auto add = [&] {
    Waiting& w = waiting.emplace_back(context);
    net::local::connect_pair(w.client, w.server);
    w.wait.emplace(watch, w.server);
    w.server.async_read_some(net::buffer(w.bytes), [&w](beast::error_code ec, std::size_t) { w.read = ec; });
  };
  for (std::size_t i = 0; i < ConnectionWatch::most_waits + 2; ++i) add();
  settle();
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    SCOPED_TRACE("wait " + std::to_string(i));
    bool parked = i < 2;
    EXPECT_EQ(waiting[i].wait->parked(), parked);
    ASSERT_EQ(waiting[i].read.has_value(), parked);
    if (parked) {
      EXPECT_EQ(*waiting[i].read, net::error::operation_aborted);
    }
  }
  waiting[2].wait.reset();
  add();
  EXPECT_FALSE(waiting[3].wait->parked()) << "an ended wait leaves room";
  add();
  EXPECT_TRUE(waiting[3].wait->parked());
  // Those that came beyond the most are young: once the old are parked,
  // more waits park nothing.
  auto& last_old = *waiting[ConnectionWatch::most_waits - 1].wait;
  for (std::size_t i = 0; i < ConnectionWatch::most_waits && !last_old.parked(); ++i) add();
  ASSERT_TRUE(last_old.parked()) << "each new wait parks one old wait";
  add();
  add();
  settle();
  for (std::size_t i = ConnectionWatch::most_waits; i < waiting.size(); ++i) {
    EXPECT_FALSE(waiting[i].wait->parked()) << "wait " << i;
  }
}

// The client's half close is end-of-file to the server and the client still
// waits for its answer; only a full close shows the client gone.
TEST_F(ConnectionWatchTest, ACallIsCancelledAfterAWholeTickOnceItsClientHasClosed) {
  enum class ClientEnd { half_closes, closes };
  using enum ClientEnd;
  struct Case {
    std::string what;
    ClientEnd end;
  };
  for (const Case& c : {Case{"half close", half_closes}, Case{"close", closes}}) {
    SCOPED_TRACE(c.what);
    reconnect();
    net::cancellation_signal cancel;
    int cancels = 0;
    cancel.slot().assign([&](net::cancellation_type type) {
      EXPECT_EQ(type, net::cancellation_type::terminal);
      ++cancels;
    });
    ConnectionWatch::Call call(watch, server.native_handle(), cancel);
    if (c.end == closes) {
      client.close();
    } else {
      client.shutdown(unix_socket::shutdown_send);
    }
    watch.tick_now();
    EXPECT_FALSE(call.client_gone()) << "a call younger than a whole tick is not looked at";
    watch.tick_now();
    watch.tick_now();
    EXPECT_EQ(call.client_gone(), c.end == closes);
    EXPECT_EQ(cancels, c.end == closes ? 1 : 0) << "cancelled once at most";
  }
}

// The client sends a page request, reads the answer, then sends another.
// Two ticks land after each step of the exchange in turn: before a read,
// with a request's bytes in but not yet taken, while the connection is
// parked. Every request is answered once, whole, wherever they land.
TEST_F(ConnectionWatchTest, EveryRequestIsAnsweredOnceWhereverTheTicksLand) {
  auto router = build_router(std::make_shared<const UiServerState>(UiServerState{"/nonexistent/books.sock"}));
  const std::string request = "GET /health HTTP/1.1\r\nhost: x\r\n\r\n";
  int parked = 0;
  net::cancellation_signal cancel;  // unbound: no call here is to be cancelled
  for (int step = 0; step < 30; ++step) {
    SCOPED_TRACE("ticks after step " + std::to_string(step));
    reconnect();
    int answers = 0;
    bool talked = false;
    bool first_task_ended = false;
    auto talk = [&]() -> task<void> {
      for (int i = 0; i < 2; ++i) {
        co_await net::async_write(client, net::buffer(request), use_tuple);
        beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        auto [ec, _] = co_await http::async_read(client, buffer, answer, use_tuple);
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(answer.result_int(), 200u);
        EXPECT_EQ(buffer.size(), 0u) << "one answer per request";
        answers += ec ? 0 : 1;
      }
      talked = true;
      client.shutdown(unix_socket::shutdown_send);
    };
    net::co_spawn(context, serve_connection(std::move(server), router, cancel), [&](std::exception_ptr) {
      first_task_ended = true;
      // Ended with a client still to be answered: it parked.
      if (!talked) ++parked;
    });
    net::co_spawn(context, talk(), net::detached);
    context.restart();
    for (int i = 0; i < step && context.run_one_for(std::chrono::seconds(5)); ++i) {
    }
    watch.tick_now();
    watch.tick_now();
    while (!(talked && first_task_ended) && context.run_one_for(std::chrono::seconds(5))) {
    }
    EXPECT_TRUE(talked);
    EXPECT_EQ(answers, 2);
    settle();  // a connection woken from parking reads the end of the stream
  }
  EXPECT_GT(parked, 0) << "some of the ticks landed while the connection waited";
}

}  // namespace
}  // namespace vorn::ui
