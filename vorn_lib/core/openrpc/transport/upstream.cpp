// The probe and the HTTP/1.1 exchange of one call.
#include "core/openrpc/transport/upstream.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/static_string/static_string.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "core/http_text.hpp"
#include "core/openrpc/transport/answer_reader.hpp"
#include "core/openrpc/transport/unix_connect.hpp"
#include "core/utf8.hpp"

namespace vorn::openrpc {

namespace {

using namespace std::chrono_literals;

using Request = std::array<net::const_buffer, 2>;  // head, body
constexpr std::string_view head_failed = "Request failed: ";
constexpr std::string_view body_failed = "Failed to read response body: ";

// The words of a failed status, as a person would read them.
std::string_view status_words(unsigned code) {
  std::string_view reason = reason_phrase(code);
  return reason.empty() ? "<unknown status code>" : reason;
}

// Exactly these three headers go out, named in lower case; the head is
// written in place, which bounds the target (the program's own are short).
constexpr std::string_view head_fields =
    " HTTP/1.1\r\ncontent-type: application/json\r\nhost: localhost\r\ncontent-length: ";
constexpr std::size_t max_target = 128;
using RequestHead = boost::static_string<8 + max_target + head_fields.size() + 24>;

RequestHead request_head(std::string_view target, std::size_t body_size) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, body_size).ptr;
  RequestHead head("POST ");
  head.append(target.data(), target.size()).append(head_fields.data(), head_fields.size());
  return head.append(digits, static_cast<std::size_t>(end - digits)).append("\r\n\r\n");
}

// An origin-form target that fits the head: a path that cannot break the
// request line.
bool is_origin_form(std::string_view target) {
  auto breaks_line = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
  return !target.empty() && target.size() <= max_target && target.front() == '/' &&
         std::none_of(target.begin(), target.end(), breaks_line);
}

// The line a broken call leaves, straight on stderr, outside the logger.
void say_broken(std::string_view cause) {
  std::string line = "OpenRPC transport: connection error: " + std::string(cause) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// An established connection broke. A cancelled call has not broken anything
// and stays quiet.
OpenRpcError broken(std::string_view step, const beast::error_code& ec) {
  if (ec != net::error::operation_aborted) say_broken(ec.message());
  return OpenRpcError::transport(std::string(step) + ec.message());
}

// What the socket did not take at once: the head's rest copied, the body's
// as a view of the caller's body.
struct Unsent {
  std::string head;
  std::string_view body;
  bool empty() const noexcept { return head.empty() && body.empty(); }
  Request buffers() const { return {net::buffer(head), net::buffer(body)}; }
};

// A probe's descriptor, closed with the frame that holds it.
struct ProbeDescriptor {
  int fd = -1;
  ProbeDescriptor() = default;
  ProbeDescriptor(const ProbeDescriptor&) = delete;
  ProbeDescriptor& operator=(const ProbeDescriptor&) = delete;
  ~ProbeDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

task<RpcResult<void>> connect_soon(int fd, const std::string& socket_path) {
  ProbeDescriptor probe;
  if (fd < 0) {
    probe.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe.fd < 0) co_return unexpected(connect_failure(socket_path, errno));
    fd = probe.fd;
  }
  try {
    std::optional<net::steady_timer> pause;
    std::chrono::steady_clock::time_point deadline;  // set with the pause
    auto delay = std::chrono::steady_clock::duration(1ms);
    for (;;) {
      auto connected = connect_at_once(fd, socket_path);
      if (connected) co_return std::move(*connected);
      auto now = std::chrono::steady_clock::now();
      if (!pause) {
        auto on = co_await net::this_coro::executor;
        pause.emplace(on);
        deadline = now + connect_busy_limit;
      }
      if (now >= deadline) co_return unexpected(connect_failure(socket_path, EAGAIN));
      pause->expires_after(std::min(delay, deadline - now));
      auto [ec] = co_await pause->async_wait(deferred_tuple);
      if (ec) co_return unexpected(connect_failure(socket_path, ECANCELED));
      delay = std::min<std::chrono::steady_clock::duration>(delay * 2, 50ms);
    }
  } catch (const std::exception& error) {
    co_return unexpected(thrown(error));
  }
}

namespace {

// Writes the request as far as the socket takes it at once: a request to a
// fresh connection fits its empty send buffer. The head is built here, out
// of the coroutine's frame, which then stays small enough for Asio to
// recycle (at most 1,020 bytes).
beast::error_code write_at_once(unix_socket& socket, std::string_view target, std::string_view body, Unsent& unsent) {
  RequestHead head = request_head(target, body.size());
  beast::error_code ec;
  std::size_t written = socket.write_some(Request{net::buffer(head.data(), head.size()), net::buffer(body)}, ec);
  if (ec && ec != net::error::would_block) return ec;
  std::size_t head_written = std::min(written, head.size());
  unsent.head.assign(head.data() + head_written, head.size() - head_written);
  unsent.body = body.substr(written - head_written);
  return {};
}

// Reads until the reader has the whole answer; a failure names the step it
// broke in: the head, or the body after it. A frame of its own keeps
// http_post's small enough for Asio to recycle (at most 1,020 bytes).
task<RpcResult<std::string>> read_answer(unix_socket& socket, std::string_view request_path) {
  AnswerReader reader;
  for (auto step = AnswerReader::Step::More; step == AnswerReader::Step::More;) {
    auto [ec, size] = co_await socket.async_read_some(reader.read_space(), deferred_tuple);
    if (ec && ec != net::error::eof) co_return unexpected(broken(reader.head_read() ? body_failed : head_failed, ec));
    step = reader.arrived(ec ? 0 : size);
    if (step == AnswerReader::Step::Failed) {
      co_return unexpected(broken(reader.head_read() ? body_failed : head_failed, reader.error()));
    }
  }
  unsigned status = reader.status();
  std::string answer = reader.take_body();
  if (status < 200 || status > 299) {
    co_return unexpected(OpenRpcError::transport("HTTP " + std::to_string(status) + " " +
                                                 std::string(status_words(status)) + " from " +
                                                 std::string(request_path) + ": " + lossy_utf8(answer)));
  }
  co_return answer;
}

}  // namespace

OpenRpcError thrown(const std::exception& error) {
  say_broken(error.what());
  return OpenRpcError::transport(std::string(head_failed) + error.what());
}

task<RpcResult<void>> probe(const std::string& socket_path) { return connect_soon(-1, socket_path); }

task<RpcResult<std::string>> http_post(const std::string& socket_path, std::string_view request_path,
                                       std::string body) {
  if (!is_origin_form(request_path)) {
    co_return unexpected(OpenRpcError::transport("Failed to build request: invalid request target \"" +
                                                 lossy_utf8(request_path) + "\""));
  }
  try {
    auto stream = open_stream(co_await net::this_coro::executor, socket_path);
    if (!stream) co_return unexpected(std::move(stream).error());
    unix_socket& socket = *stream;
    auto connected = co_await connect_soon(socket.native_handle(), socket_path);
    if (!connected) co_return unexpected(std::move(connected).error());

    Unsent unsent;
    auto write_error = write_at_once(socket, request_path, body, unsent);
    if (!write_error && !unsent.empty()) {
      auto [error, written] = co_await net::async_write(socket, unsent.buffers(), deferred_tuple);
      write_error = error;
    }
    if (write_error) co_return unexpected(broken(head_failed, write_error));

    auto answer = co_await read_answer(socket, request_path);
    co_return answer;
  } catch (const std::exception& error) {
    co_return unexpected(thrown(error));
  }
}

}  // namespace vorn::openrpc
