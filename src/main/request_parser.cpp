#include "main/request_parser.hpp"

namespace vorn::ui {

RequestParser::RequestParser(RequestHead& head) : head_(head) {
  head_.method = http::verb::unknown;
  head_.target.clear();
  head_.content_type.clear();
  head_.expect_continue = false;
}

void RequestParser::on_request_impl(http::verb method, beast::string_view, beast::string_view target, int version,
                                    beast::error_code&) {
  head_.method = method;
  head_.target.assign(target);
  head_.version = version;
}

void RequestParser::on_field_impl(http::field name, beast::string_view, beast::string_view value, beast::error_code&) {
  if (name == http::field::content_type) {
    head_.content_type.assign(value);
  } else if (name == http::field::expect) {
    head_.expect_continue = beast::iequals(value, "100-continue");
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length, beast::error_code&) {
  if (body_ && content_length) body_->reserve(static_cast<std::size_t>(*content_length));
}

std::size_t RequestParser::on_body_impl(beast::string_view data, beast::error_code&) {
  if (body_) body_->append(data);
  return data.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view data, beast::error_code&) {
  if (body_) body_->append(data);
  return data.size();
}

}  // namespace vorn::ui
