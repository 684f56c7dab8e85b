#include "bridge/relay.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <utility>

#include "bridge/auth.hpp"
#include "bridge/heads.hpp"
#include "bridge/next_read.hpp"
#include "bridge/stream_io.hpp"
#include "core/limits.hpp"
#include "core/openrpc/transport/unix_connect.hpp"
#include "core/openrpc/transport/upstream.hpp"

namespace vorn::bridge {

namespace {

Refusal refusal_of(Verdict verdict) {
  return verdict == Verdict::wrong_host ? Refusal::forbidden_host : Refusal::unauthorized;
}

// How the relay of one answer of the panel ended.
enum class AnswerEnd {
  interim,    // a 100 Continue went to the client, which now sends the body
  go_on,      // the final answer went out whole and the client's connection goes on
  end,        // the final answer went out whole and the client's connection ends
  no_answer,  // nothing went to the client: the panel left or sent no answer it could read
  broken,     // the client got part of an answer only, or has gone
};

enum class BodyEnd { whole, failed };

// GCC 12 mishandles temporaries and co_await inside conditions in
// coroutines, so awaited results are taken into named locals first.
class Relay {
 public:
  Relay(tcp_socket client, std::shared_ptr<const BridgeState> state)
      : client_(std::move(client)), panel_(client_.get_executor()), state_(std::move(state)) {}

  task<void> run() {
    try {
      for (;;) {
        bool more = co_await serve_one();
        if (!more) break;
      }
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "vorn_books_bridge: a connection ended by an internal failure: %s\n", failure.what());
    }
    // The read of the next bytes refers to this object.
    if (next_.running()) {
      close(client_);
      co_await next_.ended();
    }
  }

 private:
  task<bool> serve_one() {
    if (next_.running()) co_await next_.ended();
    if (next_.client_gone()) co_return false;
    RequestReader reader(request_);
    auto ec = co_await read_head(client_, from_client_, reader);
    if (ec) {
      co_await refuse_head(ec);
      co_return false;
    }
    Verdict verdict = judge({request_.target, request_.host, request_.cookies, request_.authorization},
                            {state_->token, state_->cookie_name});
    if (verdict == Verdict::forward) {
      bool more = co_await forward(reader);
      co_return more;
    }
    bool more = co_await answer_itself(reader, verdict == Verdict::token_link, refusal_of(verdict));
    co_return more;
  }

  // 400 or 431 for a head that cannot be read; nothing for a client that
  // left or failed. The connection ends either way.
  task<void> refuse_head(beast::error_code ec) {
    if (ec.category() != http::make_error_code(http::error::bad_method).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
      co_return;
    }
    write_refusal(answer_, ec == http::error::header_limit ? Refusal::head_too_large : Refusal::bad_request, *state_,
                  {request_.version, false, false});
    co_await send_own_answer();
    end_sending();
  }

  task<bool> send_own_answer() {
    auto ec = co_await write_all(client_, net::buffer(answer_));
    co_return !ec;
  }

  // The bridge's own answer: the token link's redirect or a refusal. The
  // request's body is read and dropped after it, and the connection goes on
  // as the client asked, unless the client waits for 100 Continue: it then
  // may or may not send the body, and the connection has to end.
  task<bool> answer_itself(RequestReader& reader, bool token_link, Refusal refusal) {
    const bool body = !reader.is_done();
    const bool keep = reader.keep_alive() && !(body && request_.expect_continue);
    const AnswerForm form{request_.version, keep, request_.method == http::verb::head};
    if (token_link) {
      write_token_redirect(answer_, without_token(request_.target), *state_, form);
    } else {
      write_refusal(answer_, refusal, *state_, form);
    }
    bool sent = co_await send_own_answer();
    if (!sent) co_return false;
    if (body && !request_.expect_continue) {
      BodyEnd dropped = co_await pass_body(reader, false);
      if (dropped != BodyEnd::whole) co_return false;
    }
    if (!keep) end_sending();
    co_return keep;
  }

  task<bool> forward(RequestReader& reader) {
    const bool body = !reader.is_done();
    const bool keep = reader.keep_alive();
    request_.forwarded.append(connection_line(request_.version, keep)).append("\r\n");
    // What of the body came with the head goes out with it, in one write: a
    // small call reaches the panel whole, as the client sent it.
    std::size_t with_head = 0;
    if (body && !request_.expect_continue && from_client_.size() != 0) {
      beast::error_code ec;
      reader.eager(true);
      with_head = reader.put(from_client_.data(), ec);
      if (ec && ec != http::error::need_more) {
        co_await refuse_head(ec);
        co_return false;
      }
    }
    bool sent = co_await send_head(with_head);
    from_client_.consume(with_head);
    if (!sent) {
      bool more = co_await answer_itself(reader, false, Refusal::panel_unreachable);
      co_return more;
    }
    // The panel answers such a head at once: 100 Continue, and the body
    // follows, or a final answer, which the client gets without sending it.
    if (body && request_.expect_continue) {
      AnswerEnd first = co_await relay_answer(false, true);
      if (first != AnswerEnd::interim) {
        bool more = co_await after_answer(first, false);
        co_return more;
      }
    }
    if (!reader.is_done()) {
      BodyEnd passed = co_await pass_body(reader, true);
      if (passed != BodyEnd::whole) {
        close(panel_);
        co_return false;
      }
    }
    // Pipelined bytes say the client is there; its leaving then shows when
    // the answer cannot be written.
    if (from_client_.size() == 0) next_.start(client_, from_client_, panel_);
    AnswerEnd end = co_await relay_answer(keep, false);
    bool more = co_await after_answer(end, keep);
    co_return more;
  }

  task<bool> after_answer(AnswerEnd end, bool keep) {
    switch (end) {
      case AnswerEnd::go_on: co_return true;
      case AnswerEnd::no_answer:
        if (!next_.client_gone()) {
          write_refusal(answer_, Refusal::panel_unreachable, *state_,
                        {request_.version, keep, request_.method == http::verb::head});
          bool sent = co_await send_own_answer();
          if (sent && keep) co_return true;
        }
        break;
      case AnswerEnd::interim:
      case AnswerEnd::end:
      case AnswerEnd::broken: break;
    }
    end_sending();
    co_return false;
  }

  void end_sending() {
    beast::error_code ignored;
    client_.shutdown(tcp_socket::shutdown_send, ignored);
  }

  // Sends the request's head, and the first `body_bytes` of the client's
  // buffer with it, over the panel connection kept from the previous
  // request, or else over a new one. A kept connection that the panel has
  // closed since (it stopped or restarted) fails the write at once (EPIPE),
  // before the panel could take a byte of this request, so that one more try
  // on a new connection cannot run anything twice.
  task<bool> send_head(std::size_t body_bytes) {
    const std::array<net::const_buffer, 2> pieces{net::buffer(request_.forwarded),
                                                  first_bytes(from_client_, body_bytes)};
    if (panel_.is_open()) {
      auto ec = co_await write_all(panel_, pieces);
      if (!ec) co_return true;
      close(panel_);
    }
    bool connected = co_await connect_panel();
    if (!connected) co_return false;
    auto ec = co_await write_all(panel_, pieces);
    if (ec) close(panel_);
    co_return !ec;
  }

  task<bool> connect_panel() {
    const std::string& path = state_->panel_socket;
    auto opened = openrpc::open_stream(client_.get_executor(), path);
    if (!opened) co_return false;
    panel_ = std::move(*opened);
    from_panel_.clear();
    auto connected = co_await openrpc::connect_soon(panel_.native_handle(), path);
    if (!connected) close(panel_);
    co_return connected.has_value();
  }

  // The rest of the request's body, as the client sends it, to the panel or
  // dropped. A panel that stops reading (it answered early and closed) gets
  // no more of it; its answer is still relayed once the body is over.
  task<BodyEnd> pass_body(RequestReader& reader, bool to_panel) {
    reader.eager(true);
    for (;;) {
      if (from_client_.size() != 0) {
        beast::error_code ec;
        std::size_t used = reader.put(from_client_.data(), ec);
        if (ec && ec != http::error::need_more) co_return BodyEnd::failed;
        if (used != 0 && to_panel) {
          auto write_error = co_await write_all(panel_, first_bytes(from_client_, used));
          to_panel = !write_error;
        }
        from_client_.consume(used);
        if (reader.is_done()) co_return BodyEnd::whole;
      }
      auto ec = co_await read_more(client_, from_client_);
      if (ec) co_return BodyEnd::failed;
    }
  }

  // One answer of the panel to the client, its head rewritten, its body as
  // it comes. Interim answers go on to the client too; with `until_continue`
  // a 100 Continue ends the relay. The panel's connection is closed where its
  // answer says so, or where it failed.
  task<AnswerEnd> relay_answer(bool keep, bool until_continue) {
    for (;;) {
      AnswerReader reader(answer_head_);
      reader.skip(request_.method == http::verb::head);
      auto ec = co_await read_head(panel_, from_panel_, reader);
      if (ec) {
        close(panel_);
        co_return AnswerEnd::no_answer;
      }
      const bool interim = answer_head_.status / 100 == 1 && answer_head_.status != 101;
      if (interim) {
        answer_head_.relayed.append("\r\n");
        auto write_error = co_await write_all(client_, net::buffer(answer_head_.relayed));
        if (write_error) break;
        if (until_continue && answer_head_.status == 100) co_return AnswerEnd::interim;
        continue;
      }
      const bool client_keeps = keep && !reader.need_eof() && answer_head_.status != 101;
      answer_head_.relayed.append(connection_line(request_.version, client_keeps)).append("\r\n");
      bool whole = co_await relay_answer_body(reader);
      if (!whole) break;
      if (!reader.keep_alive()) close(panel_);
      co_return client_keeps ? AnswerEnd::go_on : AnswerEnd::end;
    }
    close(panel_);
    co_return AnswerEnd::broken;
  }

  // The relayed head, then the body's bytes as the panel sends them; the
  // head goes out with the first of them. False when the client has gone or
  // the panel ended the body early.
  task<bool> relay_answer_body(AnswerReader& reader) {
    reader.eager(true);
    bool head_sent = false;
    for (;;) {
      beast::error_code ec;
      std::size_t used = from_panel_.size() != 0 && !reader.is_done() ? reader.put(from_panel_.data(), ec) : 0;
      if (ec && ec != http::error::need_more) co_return false;
      if (!head_sent || used != 0) {
        std::array<net::const_buffer, 2> pieces{
            net::buffer(head_sent ? std::string_view() : std::string_view(answer_head_.relayed)),
            first_bytes(from_panel_, used)};
        auto write_error = co_await write_all(client_, pieces);
        if (write_error) co_return false;
        head_sent = true;
        from_panel_.consume(used);
      }
      if (reader.is_done()) co_return true;
      auto read_error = co_await read_more(panel_, from_panel_);
      if (read_error == net::error::eof && reader.need_eof()) {
        reader.put_eof(ec);
        co_return !ec;
      }
      if (read_error) co_return false;
    }
  }

  tcp_socket client_;
  unix_socket panel_;
  std::shared_ptr<const BridgeState> state_;
  beast::flat_buffer from_client_{max_request_head + read_piece};
  beast::flat_buffer from_panel_{max_answer_head_bytes + read_piece};
  RequestHead request_;
  AnswerHead answer_head_;
  std::string answer_;  // the bridge's own answer, its room kept
  NextRead next_;
};

}  // namespace

void start_relay(tcp_socket client, std::shared_ptr<const BridgeState> state) {
  beast::error_code ignored;
  // Answers often go out in two writes (head, then the body as it comes):
  // Nagle's wait for the first one's acknowledgement would stall the second.
  client.set_option(net::ip::tcp::no_delay(true), ignored);
  client.non_blocking(true, ignored);  // for write_all's first try
  auto executor = client.get_executor();
  net::co_spawn(
      executor,
      [](tcp_socket socket, std::shared_ptr<const BridgeState> shared) -> task<void> {
        Relay relay(std::move(socket), std::move(shared));
        co_await relay.run();
      }(std::move(client), std::move(state)),
      net::detached);
}

}  // namespace vorn::bridge
