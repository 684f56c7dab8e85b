// Arbitrary bytes from one client through the server's connection code and
// router, over a socket pair. The client sends the input; where it ends
// inside a chunk-size line or the trailer section it goes on with bytes that
// never end that line, as a hostile client would; then it closes its
// sending side. The watch ticks at once (a zero tick), so the context runs
// until idle and parks and wakes connections along the way.
//
// The oracle reads the server's output and frames the input with a small
// framer of its own (request_framer.hpp), never with the server's parser:
// - every answer is a whole response, dated, framed by content-length,
//   with a body unless it answers HEAD; only 100 is interim, and never to
//   HTTP/1.0;
// - at most one answer per request, none to bytes after a request whose
//   framing is in doubt, and such an answer closes the connection;
// - nothing follows an answer that closes the connection;
// - a request with a plain head is answered, and a plain request is not
//   refused as malformed, while the connection is open;
// - the heap the server holds never grows beyond what the limits allow,
//   where the sanitizer allocator's hooks can watch it (AddressSanitizer).
#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "main/connection.hpp"
#include "main/connection_watch.hpp"
#include "main/request_parser.hpp"
#include "main/router.hpp"
#include "request_framer.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define VORN_FUZZ_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_FUZZ_HEAP 1
#endif
#endif

#ifdef VORN_FUZZ_HEAP
// The sanitizer allocator's interface, declared here since GCC ships no
// header for it.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                              void (*on_free)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif

namespace vorn::fuzz {
namespace {

constexpr auto use_tuple = net::as_tuple(use_task);

// What one connection may hold: a body read whole, and a head's worth of
// buffer several times over while the buffer grows.
constexpr std::size_t held_limit = max_request_body + 8 * max_request_head;
// Bytes sent into a line that never ends: well past held_limit, so that a
// server that buffers them all shows it.
constexpr std::size_t endless_line = 2 * held_limit;

// The heap while it is watched: bytes allocated and not yet freed, and the
// most of them at any time. The harness's own allocations do not count,
// nor do those of libFuzzer's other threads; freeing a block older than the
// watch (the client's frames) only lowers the count.
struct Heap {
  static inline thread_local bool watched = false;
  static inline thread_local bool harness = false;
  static inline std::ptrdiff_t held = 0;
  static inline std::ptrdiff_t most = 0;

  static void on_malloc(const volatile void*, std::size_t size) {
    if (!watched || harness) return;
    held += static_cast<std::ptrdiff_t>(size);
    most = std::max(most, held);
  }
#ifdef VORN_FUZZ_HEAP
  static void on_free(const volatile void* block) {
    if (!watched || harness || block == nullptr) return;
    held -= static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(block));
  }
  static bool install() { return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0; }
#else
  static bool install() { return false; }
#endif
  static inline bool hooked = false;
};

struct Exchange {
  std::string out;
  bool server_ended = false;  // its sending side closed
};

const std::string filler(16384, 'a');  // neither a line's end nor its CR

task<void> send_all(unix_socket& socket, std::string_view input, std::size_t more, const Exchange& exchange) {
  auto [ec, _] = co_await net::async_write(socket, net::buffer(input), use_tuple);
  for (std::size_t sent = 0; !ec && sent < more && !exchange.server_ended; sent += filler.size()) {
    std::tie(ec, std::ignore) = co_await net::async_write(socket, net::buffer(filler), use_tuple);
  }
  beast::error_code ignored;
  socket.shutdown(unix_socket::shutdown_send, ignored);
}

task<void> receive_all(unix_socket& socket, Exchange& exchange) {
  std::array<char, 65536> chunk;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(net::buffer(chunk), use_tuple);
    Heap::harness = true;
    exchange.out.append(chunk.data(), n);
    Heap::harness = false;
    if (ec) break;
  }
  exchange.server_ended = true;
}

// One response head from the front of `out`; its length, or 0 if there is
// no complete head.
std::size_t read_head(std::string_view out, http::response_parser<http::empty_body>& head) {
  head.skip(true);  // the body is judged by the caller
  beast::error_code ec;
  std::size_t used = head.put(net::buffer(out.data(), out.size()), ec);
  return ec || !head.is_done() ? 0 : used;
}

bool closes(const http::response_header<>& response) {
  auto connection = response[http::field::connection];
  if (response.version() == 10) return !beast::iequals(connection, "keep-alive");
  return beast::iequals(connection, "close");
}

void check_answers(std::string_view out, const std::vector<FramedRequest>& requests) {
  std::size_t answered = 0;
  bool closed = false;
  while (!out.empty()) {
    require(!closed, "nothing follows an answer that closes the connection");
    http::response_parser<http::empty_body> head;
    std::size_t used = read_head(out, head);
    require(used > 0, "each answer starts with a whole response head");
    const auto& response = head.get();
    out.remove_prefix(used);
    require(response.version() == 10 || response.version() == 11, "HTTP/1.0 or 1.1");
    const FramedRequest* request = answered < requests.size() ? &requests[answered] : nullptr;
    if (response.result_int() < 200) {
      require(response.result_int() == 100, "the only interim answer is 100 Continue");
      require(request && !request->http10, "no interim answer to an HTTP/1.0 request");
      continue;
    }
    require(request != nullptr, !requests.empty() && requests.back().framed == Framed::in_doubt
                                    ? "no answer to bytes after a request whose framing is in doubt"
                                    : "at most one answer per request");
    require(response.count(http::field::date) == 1, "a date on every answer");
    require(response.count(http::field::transfer_encoding) == 0, "fixed bodies are not chunked");
    auto length = head.content_length();
    require(length.has_value(), "a content-length on every answer");
    if (request->head_method) {
      require(out.empty() || out.starts_with("HTTP/1."), "an answer to HEAD has no body");
    } else {
      require(out.size() >= *length, "an answer's body is whole");
      out.remove_prefix(*length);
    }
    closed = closes(response);
    bool malformed = (response.result_int() == 400 || response.result_int() == 431) && *length == 0;
    require(!request->plain || !malformed, "a plain request is not refused as malformed");
    require(request->framed != Framed::in_doubt || closed,
            "an answer to a request whose framing is in doubt closes the connection");
    ++answered;
  }
  bool waiting = !closed && answered < requests.size() && requests[answered].plain_head;
  require(!waiting, "a request with a plain head is answered before the connection ends");
}

struct Server {
  net::io_context context{1};
  // A zero tick: the watch looks at once, and the context runs until idle.
  ui::ConnectionWatch& watch = net::make_service<ui::ConnectionWatch>(context, std::chrono::nanoseconds(0));
  std::shared_ptr<const ui::Router> router =
      ui::build_router(std::make_shared<const ui::UiServerState>(ui::UiServerState{"/nonexistent/vorn/books.sock"}));
};

void check(std::string_view input) {
  static Server server;
  const auto requests = frame_requests(input);
  // A head never ending is left out: the reader of heads counts their bytes
  // itself, and scanning 64 KiB per input would cost most of the run.
  bool open_line = !requests.empty() && requests.back().framed == Framed::cut_in_line;
  unix_socket client(server.context);
  ClientSocket accepted(server.context.get_executor());
  net::local::connect_pair(client, accepted);
  Exchange exchange;
  ui::start_connection(std::move(accepted), server.router);
  net::co_spawn(server.context, send_all(client, input, open_line ? endless_line : 0, exchange), net::detached);
  net::co_spawn(server.context, receive_all(client, exchange), net::detached);
  // Runs until the connection task and both client halves have ended; a
  // connection that never ends is a hang, reported by libFuzzer's timeout.
  Heap::held = Heap::most = 0;
  Heap::watched = true;
  server.context.run();
  Heap::watched = false;
  server.context.restart();
  require(!Heap::hooked || Heap::most <= static_cast<std::ptrdiff_t>(held_limit), "memory bounded by the limits");
  check_answers(exchange.out, requests);
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  vorn::fuzz::Heap::hooked = vorn::fuzz::Heap::install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
