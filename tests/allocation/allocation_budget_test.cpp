// The request path's heap budget: no allocation per page request, at most
// five per small /rpc call. Counted on the server's thread through the real
// connection, on a socket pair whose client is a thread of its own, with a
// fake books server on a real Unix socket. One request's cost is the
// difference between a connection of 2N requests and one of N, so what a
// connection and its first requests set up counts in neither; an allocation
// made once a second (the dated answers) is far below one per request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "allocation/counting_heap.hpp"
#include "main/connection.hpp"
#include "main/connection_watch.hpp"
#include "main/router.hpp"
#include "support/fake_peer.hpp"

namespace vorn::ui {
namespace {

// The budget holds for an optimised build; sanitizers and -O0 frames are
// larger than the 1,020 bytes Asio's per-thread cache recycles.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
constexpr bool optimised_build = false;
#else
constexpr bool optimised_build = true;
#endif

constexpr int rounds = 200;

// Where a block the optimiser must not take for unused goes.
void* volatile escaped = nullptr;

// Writes `bytes` whole to a blocking socket; false when it broke.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one answer framed by its content-length; its status code, 0 when the
// stream broke first.
unsigned read_answer(int fd, std::string& buffer) {
  buffer.clear();
  for (;;) {
    auto head_end = buffer.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      auto length_at = buffer.find("content-length: ");
      if (length_at == std::string::npos || length_at > head_end) return 0;
      std::size_t length = std::stoul(buffer.substr(length_at + 16));
      if (buffer.size() >= head_end + 4 + length) return static_cast<unsigned>(std::stoul(buffer.substr(9, 3)));
    }
    char chunk[16384];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

class AllocationBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!optimised_build) GTEST_SKIP() << "the budget is that of an optimised build without sanitizers";
  }

  // Heap allocations on this thread while one connection serves `count`
  // copies of `request`, each answered before the next is sent, on the
  // panel's router. Every answer must have `status`.
  std::size_t allocations_serving(std::string_view request, int count, unsigned status) {
    unix_socket client(context);
    ClientSocket server(context.get_executor());
    net::local::connect_pair(client, server);
    int client_fd = client.release();
    int answered = 0;
    std::thread talk([&] {
      std::string buffer;
      while (answered < count && send_all(client_fd, request) && read_answer(client_fd, buffer) == status) ++answered;
      ::close(client_fd);
    });
    testing::HeapCount heap;
    // One run() throughout: Asio's per-thread cache of freed blocks lives as
    // long as the thread runs the context. The watch's timer stays armed, so
    // the connection's end stops the run.
    net::co_spawn(context, serve_connection(std::move(server), router, cancel),
                  net::bind_cancellation_slot(cancel.slot(), [&](const std::exception_ptr&) { context.stop(); }));
    context.run();
    context.restart();
    std::size_t allocations = heap.allocations();
    talk.join();
    EXPECT_EQ(answered, count) << "answers of status " << status;
    return allocations;
  }

  // One request's allocations: those of 2N requests on one connection less
  // those of N, over N.
  double per_request(std::string_view request, unsigned status) {
    allocations_serving(request, rounds, status);  // the thread's caches filled once
    std::size_t once = allocations_serving(request, rounds, status);
    std::size_t twice = allocations_serving(request, 2 * rounds, status);
    return (static_cast<double>(twice) - static_cast<double>(once)) / rounds;
  }

  net::cancellation_signal cancel;
  net::io_context context{1};
  // No connection parks while its client is slow to send the next request:
  // parking allocates, and a loaded machine would decide how often.
  ConnectionWatch& watch = net::make_service<ConnectionWatch>(context, std::chrono::hours(1));
  // The books stand-in's answer to server.health: compact, members sorted.
  testing::FakePeer books{[](const testing::FakePeer::Request&) {
    return testing::answer_with(testing::http_answer(
        "HTTP/1.1 200 OK", R"({"jsonrpc":"2.0","id":1,"result":{"collections_count":5,"embedder_connected":true,)"
                           R"("start_time":"2027-01-03T19:14:29Z","status":"ok","uptime":0,"version":"0.1.5"}})"));
  }};
  std::shared_ptr<const Router> router =
      build_router(std::make_shared<const UiServerState>(UiServerState{books.path()}));
};

// The instrument first: each way to the heap that the path takes is seen,
// and only on the counting thread.
TEST_F(AllocationBudget, TheCountSeesEachWayToTheHeapOnItsOwnThread) {
  volatile std::size_t size = 64;
  auto allocate_each_way = [&size] {
    void* plain = ::operator new(size);
    void* aligned = ::operator new (size, std::align_val_t{64});
    void* recycled = net::aligned_new(64, size);  // what Asio's cache falls back on
    escaped = plain;
    escaped = aligned;
    escaped = recycled;
    ::operator delete(plain);
    ::operator delete (aligned, std::align_val_t{64});
    net::aligned_delete(recycled);
  };
  std::atomic<int> step{0};
  std::thread other([&] {
    while (step.load() == 0) std::this_thread::yield();
    allocate_each_way();
    step = 2;
  });
  {
    testing::HeapCount heap;
    allocate_each_way();
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    EXPECT_EQ(heap.allocations(), 3u) << "three here, none of the other thread's";
  }
  other.join();
}

TEST_F(AllocationBudget, APageRequestAllocatesNothing) {
  struct Case {
    std::string_view request;
    unsigned status;
  };
  for (auto [request, status] : {Case{"GET / HTTP/1.1\r\nhost: localhost\r\n\r\n", 200},
                                 Case{"GET /health HTTP/1.1\r\nhost: localhost\r\n\r\n", 200},
                                 Case{"GET /openrpc.json HTTP/1.1\r\nhost: localhost\r\n\r\n", 200},
                                 Case{"GET /nothing HTTP/1.1\r\nhost: localhost\r\n\r\n", 404}}) {
    SCOPED_TRACE(request.substr(0, request.find('\r')));
    EXPECT_LT(per_request(request, status), 0.5);
  }
}

TEST_F(AllocationBudget, ASmallRpcCallAllocatesAtMostFiveTimes) {
  std::string_view body = R"({"jsonrpc":"2.0","id":7,"method":"server.health","params":{}})";
  std::string call = "POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\ncontent-length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  EXPECT_LT(per_request(call, 200), 5.5);
}

}  // namespace
}  // namespace vorn::ui
