#include "main/request_parser.hpp"

#include <algorithm>

namespace vorn::ui {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

namespace {

// The last non-empty element of a comma-separated field value.
std::string_view last_element(std::string_view value) {
  for (;;) {
    auto comma = value.rfind(',');
    auto element = trim_spaces(comma == std::string_view::npos ? value : value.substr(comma + 1));
    if (!element.empty() || comma == std::string_view::npos) return element;
    value = value.substr(0, comma);
  }
}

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

}  // namespace

RequestParser::RequestParser(RequestHead& head) : head_(head) {
  // Bounds what one `put` looks at; the head's total is the reader's to count.
  header_limit(static_cast<std::uint32_t>(max_request_head));
  head_.method = http::verb::unknown;
  head_.target.clear();
  head_.content_type.clear();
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
    head_.expect_continue = beast::iequals(value, "100-continue");
  } else if (name == http::field::host) {
    ++host_fields_;
  } else if (name == http::field::transfer_encoding) {
    // Several fields form one list: the last non-empty one holds its end.
    // A list with no coding at all is refused as well.
    has_transfer_encoding_ = true;
    if (auto last = last_element(value); !last.empty()) chunked_last_ = beast::iequals(last, "chunked");
  }
}

void RequestParser::on_header_impl(beast::error_code& ec) {
  if (auto length = content_length()) head_.content_length = *length;
  if (has_transfer_encoding_ && !chunked_last_) {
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

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view data, beast::error_code&) {
  if (body_) body_->append(data);
  return data.size();
}

net::awaitable<beast::error_code> read_request_head(ClientSocket& socket, beast::flat_buffer& buffer,
                                                    RequestParser& parser) {
  std::size_t parsed = 0;
  for (;;) {
    if (buffer.size() != 0) {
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
    auto [ec, n] = co_await socket.async_read_some(buffer.prepare(beast::read_size(buffer, 65536)),
                                                   net::as_tuple(net::use_awaitable));
    if (ec == net::error::eof) co_return parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
    if (ec) co_return ec;
    buffer.commit(n);
  }
}

}  // namespace vorn::ui
