#include "main/prepared_sender.hpp"

#include <sys/sendfile.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "main/http_date.hpp"

namespace vorn::ui {

namespace {

// `size` bytes of `file` from `start`, by sendfile. It has no MSG_NOSIGNAL:
// the process ignores SIGPIPE.
task<beast::error_code> send_file(ClientSocket& socket, int file, std::size_t start, std::size_t size) {
  auto offset = static_cast<off_t>(start);
  const auto end = static_cast<off_t>(start + size);
  while (offset < end) {
    ssize_t sent = ::sendfile(socket.native_handle(), file, &offset, static_cast<std::size_t>(end - offset));
    if (sent > 0 || (sent < 0 && errno == EINTR)) continue;
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      co_return beast::error_code(sent == 0 ? EPIPE : errno, beast::system_category());
    }
    auto [ec] = co_await socket.async_wait(ClientSocket::wait_write, deferred_tuple);
    if (ec) co_return ec;
  }
  co_return beast::error_code{};
}

}  // namespace

// Where the answer has a dated form one sendfile sends it whole; what that
// did not take follows from the pieces, the same bytes.
task<beast::error_code> send_prepared(ClientSocket& socket, const PreparedResponse& answer, const DatedAnswers& dated,
                                      DatedCopy& copy, PreparedSend form) {
  // A copy: another connection on this thread may renew the shared line
  // while this write is still in flight.
  DateLine shared_date = current_date_line();
  std::array<char, date_line_size> date;
  std::copy(shared_date.text.begin(), shared_date.text.end(), date.begin());
  bool head_only = form.head_only;
  bool from_file = !head_only && answer.body_file() >= 0;
  std::string_view copied_body = head_only || from_file ? std::string_view() : answer.body();
  auto pieces = answer.pieces(form.version, form.keep_alive, {date.data(), date.size()}, copied_body);
  std::size_t sent = 0;
  if (from_file && form.keep_alive && form.version == HttpVersion::v1_1 && answer.dated_index()) {
    sent = dated.send(*answer.dated_index(), shared_date.second, socket.native_handle(), copy);
  }
  std::size_t head_size = net::buffer_size(pieces);
  if (sent < head_size) {
    beast::buffers_suffix<decltype(pieces)> rest(pieces);
    rest.consume(sent);
    auto [ec, _] = co_await net::async_write(socket, rest, deferred_tuple);
    if (ec) co_return ec;
  }
  std::size_t body_sent = sent > head_size ? sent - head_size : 0;
  if (!from_file || body_sent == answer.body().size()) co_return beast::error_code{};
  auto ec = co_await send_file(socket, answer.body_file(), answer.body_offset() + body_sent,
                               answer.body().size() - body_sent);
  co_return ec;
}

}  // namespace vorn::ui
