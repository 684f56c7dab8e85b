#include "main/request_parser.hpp"

#include <algorithm>

#include "core/http_text.hpp"

namespace vorn::ui {

namespace {

// The target in origin form: an absolute-form one ("http://host/path?q"),
// which a client talking to a proxy may send, loses its scheme and host.
std::string_view origin_form(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() && beast::iequals(target.substr(0, scheme.size()), scheme)) {
      auto path = target.find_first_of("/?", scheme.size());
      return path == std::string_view::npos || target[path] == '?' ? "/" : target.substr(path);
    }
  }
  return target;
}

std::string_view waiting_bytes(const RequestBuffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// Before a request line: the empty lines at the start of the buffer are
// dropped (their bytes count towards the head).
std::size_t skip_empty_lines(RequestBuffer& buffer, const RequestParser& parser) {
  if (parser.got_some()) return 0;
  std::string_view waiting = waiting_bytes(buffer);
  std::size_t skipped = 0;
  while (waiting.substr(skipped, 2) == "\r\n") skipped += 2;
  buffer.consume(skipped);
  return skipped;
}

// A CR that may begin one more empty line waits for what follows; Beast
// would refuse it alone.
bool may_be_empty_line(const RequestBuffer& buffer, const RequestParser& parser) {
  return !parser.got_some() && waiting_bytes(buffer) == "\r";
}

// Reads what the socket has into `buffer`, at most 64 KiB at a time.
task<beast::error_code> read_more(ClientSocket& socket, RequestBuffer& buffer) {
  auto [ec, n] = co_await socket.async_read_some(buffer.prepare(beast::read_size(buffer, 65536)), deferred_tuple);
  if (!ec) buffer.commit(n);
  co_return ec;
}

}  // namespace

RequestParser::RequestParser(RequestHead& head) : head_(head) {
  // Bounds what one `put` looks at; the head's total is the reader's to count.
  header_limit(static_cast<std::uint32_t>(max_request_head));
  head_.method = http::verb::unknown;
  head_.target.clear();
  head_.content_type.clear();
  head_.host.clear();
  head_.content_length.reset();
  head_.expect_continue = false;
}

void RequestParser::on_request_impl(http::verb method, beast::string_view, beast::string_view target, int version,
                                    beast::error_code&) {
  head_.method = method;
  head_.target.assign(origin_form(target));
  head_.version = version;
}

void RequestParser::on_field_impl(http::field name, beast::string_view, beast::string_view value, beast::error_code&) {
  if (name == http::field::content_type) {
    head_.content_type.assign(value);
  } else if (name == http::field::expect) {
    head_.expect_continue = head_.version >= 11 && beast::iequals(value, "100-continue");
  } else if (name == http::field::host) {
    ++host_fields_;
    head_.host.assign(value);
  } else if (name == http::field::content_length) {
    has_content_length_ = true;
  } else if (name == http::field::transfer_encoding) {
    // The panel decodes no coding but chunked, so nothing else can be meant.
    ++transfer_encodings_;
    only_chunked_ = beast::iequals(trim_spaces(value), "chunked");
  }
}

void RequestParser::on_header_impl(beast::error_code& ec) {
  if (auto length = content_length()) head_.content_length = *length;
  if (transfer_encodings_ > 0 && (transfer_encodings_ > 1 || !only_chunked_ || has_content_length_)) {
    ec = http::error::bad_transfer_encoding;
  } else if (host_fields_ > 1 || (host_fields_ == 0 && head_.version >= 11)) {
    ec = http::error::bad_value;
  }
}

void RequestParser::collect_body(std::string* body) {
  body_ = body;
  if (auto length = content_length())
    body->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, max_request_body)));
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) {}

std::size_t RequestParser::on_body_impl(beast::string_view data, beast::error_code&) {
  if (body_) body_->append(data);
  return data.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t left, beast::string_view data, beast::error_code&) {
  lines_.data(left, data.size());
  if (body_) body_->append(data);
  return data.size();
}

task<beast::error_code> read_request_head(ClientSocket& socket, RequestBuffer& buffer, RequestParser& parser) {
  std::size_t parsed = 0;
  for (;;) {
    parsed += skip_empty_lines(buffer, parser);
    if (buffer.size() != 0 && !may_be_empty_line(buffer, parser)) {
      beast::error_code ec;
      std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      parsed += used;
      bool whole = !ec;
      if (!whole && ec != http::error::need_more) co_return ec;
      // Whole, the parser stopped at the head's end; if not, all that waits
      // belongs to the head.
      if (parsed + (whole ? 0 : buffer.size()) > max_request_head) co_return http::error::header_limit;
      if (whole) co_return ec;
    }
    auto ec = co_await read_more(socket, buffer);
    if (ec == net::error::eof) co_return parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
    if (ec) co_return ec;
  }
}

task<beast::error_code> read_request_body(ClientSocket& socket, RequestBuffer& buffer, RequestParser& parser) {
  for (;;) {
    // One step per put, so that each line is judged before Beast takes it.
    while (buffer.size() != 0 && !parser.is_done()) {
      if (parser.chunk_lines_over(waiting_bytes(buffer))) co_return http::error::buffer_overflow;
      beast::error_code ec;
      std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == http::error::need_more || (!ec && used == 0)) break;
      if (ec) co_return ec;
    }
    if (parser.is_done()) co_return beast::error_code{};
    auto ec = co_await read_more(socket, buffer);
    if (ec == net::error::eof) co_return http::error::partial_message;
    if (ec) co_return ec;
  }
}

}  // namespace vorn::ui
