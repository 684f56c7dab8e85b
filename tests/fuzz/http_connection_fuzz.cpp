// Arbitrary bytes from one client through the server's connection code and
// router, over a socket pair. The client sends the input, then closes its
// sending side: the connection must end, and everything the server wrote
// must be whole HTTP/1 responses, each dated and framed by content-length,
// with a body unless it answers HEAD.
#include <array>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "main/connection.hpp"
#include "main/request_parser.hpp"
#include "main/router.hpp"

namespace vorn::fuzz {
namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

net::awaitable<void> send_all(unix_stream::socket& socket, std::string_view input) {
  co_await net::async_write(socket, net::buffer(input), use_tuple);
  beast::error_code ignored;
  socket.shutdown(unix_stream::socket::shutdown_send, ignored);
}

net::awaitable<void> receive_all(unix_stream::socket& socket, std::string& out) {
  std::array<char, 65536> chunk;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(net::buffer(chunk), use_tuple);
    out.append(chunk.data(), n);
    if (ec) co_return;
  }
}

// The methods of the requests in `input`, in order, as far as they parse.
// The server's parser drops bodies, so a declared length costs no memory.
std::vector<http::verb> request_methods(std::string_view input) {
  std::vector<http::verb> methods;
  ui::RequestHead head;
  while (!input.empty()) {
    ui::RequestParser request(head);
    request.body_limit(boost::none);
    request.eager(true);
    beast::error_code ec;
    while (!ec && !request.is_done()) {
      std::size_t used = request.put(net::buffer(input.data(), input.size()), ec);
      input.remove_prefix(used);
      if (used == 0 && !request.is_done()) return methods;
    }
    if (ec) return methods;
    methods.push_back(head.method);
  }
  return methods;
}

// One response head from the front of `out`; its length, or 0 if there is
// no complete head.
std::size_t read_head(std::string_view out, http::response_parser<http::empty_body>& head) {
  head.skip(true);  // the body is judged by the caller
  beast::error_code ec;
  std::size_t used = head.put(net::buffer(out.data(), out.size()), ec);
  return ec || !head.is_done() ? 0 : used;
}

// The answers in order; the n-th final answer belongs to the n-th request,
// past the requests that parse it is a refusal of a malformed one.
void check_framing(std::string_view out, const std::vector<http::verb>& methods) {
  for (std::size_t answered = 0; !out.empty();) {
    http::response_parser<http::empty_body> head;
    std::size_t used = read_head(out, head);
    require(used > 0, "each answer starts with a whole response head");
    const auto& response = head.get();
    out.remove_prefix(used);
    require(response.version() == 10 || response.version() == 11, "HTTP/1.0 or 1.1");
    if (response.result_int() == 100) continue;  // an interim answer has no fields
    require(response.count(http::field::date) == 1, "a date on every answer");
    require(response.count(http::field::transfer_encoding) == 0, "fixed bodies are not chunked");
    auto length = head.content_length();
    require(length.has_value(), "a content-length on every answer");
    bool to_head = answered < methods.size() && methods[answered] == http::verb::head;
    ++answered;
    if (to_head) {
      require(out.empty() || out.starts_with("HTTP/1."), "an answer to HEAD has no body");
    } else {
      require(out.size() >= *length, "an answer's body is whole");
      out.remove_prefix(*length);
    }
  }
}

struct Server {
  net::io_context context{1};
  std::shared_ptr<const ui::Router> router =
      ui::build_router(std::make_shared<const ui::UiServerState>(ui::UiServerState{"/nonexistent/vorn/books.sock"}));
};

void check(std::string_view input) {
  static Server server;
  unix_stream::socket client(server.context);
  ClientSocket accepted(server.context.get_executor());
  net::local::connect_pair(client, accepted);
  std::string out;
  net::co_spawn(server.context, ui::serve_connection(std::move(accepted), server.router), net::detached);
  net::co_spawn(server.context, send_all(client, input), net::detached);
  net::co_spawn(server.context, receive_all(client, out), net::detached);
  // Returns once the connection task and both client halves have ended; a
  // connection that never ends is a hang, reported by libFuzzer's timeout.
  server.context.run();
  server.context.restart();
  check_framing(out, request_methods(input));
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  vorn::fuzz::check(vorn::fuzz::as_text(data, size));
  return 0;
}
