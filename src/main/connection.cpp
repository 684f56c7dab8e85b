#include "main/connection.hpp"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include "core/body_buffer.hpp"
#include "main/connection_end.hpp"
#include "main/connection_watch.hpp"
#include "main/logging.hpp"
#include "main/prepared_sender.hpp"
#include "main/request_parser.hpp"
#include "main/request_plan.hpp"

namespace vorn::ui {

namespace {

void log_failure(const char* what) noexcept {
  logging::internal_failure("Connection ended by an internal failure", what);
}

// One client's connection across its requests: the socket and what serving
// it needs beside the coroutine frames (the router, the context's watch and
// dated copy, the read buffer with its first block, the head being served),
// so that the frames of a request stay small.
class Connection {
 public:
  Connection(ClientSocket socket, std::shared_ptr<const Router> router, net::cancellation_signal& cancel)
      : socket_(std::move(socket)),
        router_(std::move(router)),
        watch_(ConnectionWatch::of(socket_.get_executor())),
        dated_copy_(DatedCopy::of(socket_.get_executor())),
        cancel_(cancel) {}

  ClientSocket& socket() noexcept { return socket_; }
  ConnectionWatch& watch() noexcept { return watch_; }
  void park() { ui::park(std::move(socket_), std::move(router_)); }
  bool has_pipelined_bytes() const noexcept { return buffer_.size() != 0; }

  // Waits for the next request by reading it, into the frame's first block.
  // Asio first tries the read (one recvfrom, which finds EAGAIN when the
  // client has not spoken yet: Boost 1.81 takes a socket for drained only
  // after a read of 0 bytes), then waits on the descriptor's standing
  // registration, where async_wait would re-arm it with EPOLL_CTL_MOD; a
  // request already there comes with that first recvfrom. A heap block that
  // a larger request took is given back first, so that the heap holds no
  // buffer of a connection that waits (one left behind by a connection that
  // parks would be a hole among the parked ones). Awaited by the caller,
  // which passes what came to took().
  auto read_next() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    return socket_.async_read_some(buffer_.prepare(FirstBlock::size), deferred_tuple);
  }
  void took(std::size_t read) { buffer_.commit(read); }

  // One request and its answer; false when the connection is to end.
  task<bool> serve_one() {
    RequestParser parser(head_);
    // A declared length over the limit is refused by the route, not as a
    // malformed head; chunked bodies meet the limit while they are read.
    parser.body_limit(boost::none);
    auto ec = co_await read_request_head(socket_, buffer_, parser);
    if (ec) {
      version_ = HttpVersion::v1_1;  // the head's own is in doubt
      refusal_ = head_refusal(ec);
      bool more = co_await refuse(parser);
      co_return more;
    }
    version_ = head_.version == 10 ? HttpVersion::v1_0 : HttpVersion::v1_1;
    Route route = router_->route(head_.method, head_.target);
    bool more = false;
    if (const auto* prepared = std::get_if<const PreparedResponse*>(&route)) {
      parser.body_limit(max_request_body);
      more = co_await answer_prepared(parser, **prepared);
    } else {
      const Handler& handler = *std::get<const Handler*>(route);
      parser.body_limit(handler.body_limit);
      more = co_await answer_with_handler(parser, handler);
    }
    co_return more;
  }

 private:
  task<bool> answer_prepared(RequestParser& parser, const PreparedResponse& answer) {
    RequestPlan planned = plan(head_, parser.keep_alive(), !parser.is_done(), max_request_body, true);
    auto read_error = co_await take_body(planned, parser);
    if (read_error) {
      refusal_ = body_refusal(read_error);
      bool more = co_await refuse(parser);
      co_return more;
    }
    PreparedSend form{version_, planned.keep_alive, planned.head_only};
    auto ec = co_await send_prepared(socket_, answer, router_->dated(), dated_copy_, form);
    bool more = co_await finish(ec, planned.keep_alive, parser);
    co_return more;
  }

  // The body as planned: read into whatever `parser` collects it in, left, or
  // refused as too large (body_limit) without a byte read.
  task<beast::error_code> take_body(const RequestPlan& planned, RequestParser& parser) {
    if (planned.body == BodyStep::too_large) co_return http::error::body_limit;
    if (planned.body != BodyStep::read) co_return beast::error_code{};
    auto ec = co_await read_request_body(socket_, buffer_, parser);
    co_return ec;
  }

  // The answer in refusal_, after which the connection ends; none where
  // there is nobody left to tell.
  task<bool> refuse(const RequestParser& parser) {
    if (!refusal_) co_return false;
    auto ec = co_await send(*refusal_, false);
    bool more = co_await finish(ec, false, parser);
    co_return more;
  }

  task<bool> answer_with_handler(RequestParser& parser, const Handler& handler) {
    RequestPlan planned = plan(head_, parser.keep_alive(), !parser.is_done(), handler.body_limit, false);
    refusal_ = handler.refuse_from_head(head_, router_->state());
    if (!refusal_ && planned.body == BodyStep::too_large) refusal_ = body_too_large();
    if (refusal_) {
      bool more = co_await refuse(parser);
      co_return more;
    }
    if (planned.send_continue) {
      static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ec, _] = co_await net::async_write(socket_, net::buffer(go_on), deferred_tuple);
      if (ec) co_return false;
    }
    std::string body;
    parser.collect_body(&body);
    if (head_.content_length) make_room_for_body(buffer_, *head_.content_length);
    auto read_error = co_await take_body(planned, parser);
    if (read_error) {
      refusal_ = body_refusal(read_error);
      bool more = co_await refuse(parser);
      co_return more;
    }
    auto work = handler.answer(head_, std::move(body), router_->state());
    bool more = co_await answer_unless_client_goes(std::move(work), planned.keep_alive, parser);
    co_return more;
  }

  task<beast::error_code> send(const Response& response, bool keep_alive) {
    serialize_head(answer_head_, response, version_, keep_alive);
    bool head_only = head_.method == http::verb::head;  // refusals too answer HEAD without a body
    std::array<net::const_buffer, 2> buffers{net::buffer(answer_head_),
                                             net::buffer(head_only ? std::string_view() : response.body)};
    auto [ec, _] = co_await net::async_write(socket_, buffers, deferred_tuple);
    co_return ec;
  }

  // After an answer: go on, or end the connection without cutting off the
  // answer by unread request bytes.
  task<bool> finish(beast::error_code ec, bool keep_alive, const RequestParser& parser) {
    if (ec) co_return false;
    if (keep_alive) co_return true;
    if (!parser.is_done()) co_await linger_close(socket_);
    beast::error_code ignored;
    socket_.shutdown(ClientSocket::shutdown_send, ignored);
    co_return false;
  }

  // The work's answer, sent, or nothing once the client has gone: the watch
  // cancels the work, which runs in this coroutine's own thread, through the
  // slot bound to it, and the upstream sockets close with it. A failure of
  // the work is thrown on, unless the client had gone (a cancelled thread's
  // next co_await throws).
  task<bool> answer_unless_client_goes(task<Response> work, bool keep_alive, const RequestParser& parser) {
    std::optional<Response> reply;
    {
      ConnectionWatch::Call call(watch_, socket_.native_handle(), cancel_);
      try {
        reply = co_await std::move(work);
      } catch (...) {
        if (!call.client_gone()) throw;
      }
      if (call.client_gone()) co_return false;
    }
    auto ec = co_await send(*reply, keep_alive);
    bool more = co_await finish(ec, keep_alive, parser);
    co_return more;
  }

  ClientSocket socket_;
  std::shared_ptr<const Router> router_;
  ConnectionWatch& watch_;
  DatedCopy& dated_copy_;
  net::cancellation_signal& cancel_;
  // Room for a small call whole, so that it arrives in one read; a parked
  // connection holds none of it.
  FirstBlock first_block_;
  RequestBuffer buffer_{FirstBlock::Allocator<char>(first_block_)};
  RequestHead head_;
  std::string answer_head_;  // a handler's or a refusal's, its room kept for the next
  // Kept here rather than in the frames that decide it, which then stay small
  // enough for Asio to recycle (at most 1,020 bytes).
  std::optional<Response> refusal_;
  HttpVersion version_ = HttpVersion::v1_1;
};

}  // namespace

task<void> serve_connection(ClientSocket socket, std::shared_ptr<const Router> router,
                            net::cancellation_signal& cancel) {
  Connection connection(std::move(socket), std::move(router), cancel);
  // A failure inside one request (memory, a handler's bug) ends this
  // connection only; the socket closes with the frame.
  try {
    for (;;) {
      if (!connection.has_pipelined_bytes()) {
        ConnectionWatch::Wait wait(connection.watch(), connection.socket());
        auto [ec, read] = co_await connection.read_next();
        connection.took(read);
        // Parked, unless the bytes were in before the wait was cancelled.
        if (wait.parked() && read == 0) {
          connection.park();
          co_return;
        }
        if (ec && read == 0) co_return;
      }
      bool more = co_await connection.serve_one();
      if (!more) co_return;
    }
  } catch (const std::exception& failure) {
    log_failure(failure.what());
  } catch (...) {
    log_failure("an exception of unknown type");
  }
}

void start_connection(ClientSocket socket, std::shared_ptr<const Router> router) {
  auto executor = socket.get_executor();
  // Owned by the completion, which outlives the thread's last use of it.
  auto cancel = std::make_unique<net::cancellation_signal>();
  auto slot = cancel->slot();
  auto& signal = *cancel;
  net::co_spawn(executor, serve_connection(std::move(socket), std::move(router), signal),
                net::bind_cancellation_slot(slot, [cancel = std::move(cancel)](const std::exception_ptr&) {}));
}

}  // namespace vorn::ui
