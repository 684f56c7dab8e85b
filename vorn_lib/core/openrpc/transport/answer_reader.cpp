#include "core/openrpc/transport/answer_reader.hpp"

#include <algorithm>

#include "core/body_buffer.hpp"
#include "core/large_buffers.hpp"

namespace vorn::openrpc {

namespace {

bool is_interim(unsigned status) { return status / 100 == 1 && status != 101; }

}  // namespace

AnswerReader::Parser::Parser(std::string& body) : body_(body) {
  header_limit(static_cast<std::uint32_t>(max_answer_head_bytes));
  body_limit(max_answer_bytes);
}

void AnswerReader::Parser::on_response_impl(int code, beast::string_view, int, beast::error_code& ec) {
  status = static_cast<unsigned>(code);
  if (status < 100) ec = http::error::bad_status;
}

// Grows by doubling, and straight to the limit (which the body never passes)
// once one more doubling would pass it: the peak is the limit and less than
// half of it, while the string's own growth would double past it, or take a
// step just short of it and then one more. Beyond one read the body is a
// block of its own from the kernel, given back when the call ends.
std::size_t AnswerReader::Parser::append(beast::string_view data) {
  std::size_t needed = body_.size() + data.size();
  if (needed > body_.capacity()) {
    std::size_t size = std::max(needed, 2 * body_.capacity());
    std::string grown;
    grown.reserve(2 * size > max_answer_bytes ? max_answer_bytes : answer_capacity(size));
    grown.append(body_);
    body_.swap(grown);
  }
  body_.append(data);
  return data.size();
}

AnswerReader::AnswerReader() { parser_.emplace(body_); }
AnswerReader::~AnswerReader() = default;

bool AnswerReader::head_read() const noexcept {
  return parser_->is_header_done() && (parser_->status >= 200 || parser_->status == 101);
}
unsigned AnswerReader::status() const noexcept { return parser_->status; }

// A buffer that only ever held a head offers 512 bytes: a large body would
// come 512 bytes at a time, each read a trip through the reactor (2,900
// reads for a 1.5 MB answer). Room for up to one large read is made while
// body is due; a body of unknown length is taken as large.
net::mutable_buffer AnswerReader::read_space() {
  if (parser_->is_header_done()) {
    make_room_for_body(unparsed_, parser_->content_length_remaining().value_or(max_answer_bytes));
  }
  return unparsed_.prepare(beast::read_size(unparsed_, 64 * 1024));
}

AnswerReader::Step AnswerReader::arrived(std::size_t size) {
  if (size > 0) {
    received_ = true;
    unparsed_.commit(size);
    return advance();
  }
  // The server ended the stream: only a body framed by the end is complete.
  if (!received_) return fail(http::error::end_of_stream);
  if (!parser_->is_header_done()) return fail(http::error::partial_message);
  beast::error_code ec;
  parser_->put_eof(ec);
  if (ec) return fail(ec);
  return Step::Done;
}

AnswerReader::Step AnswerReader::advance() {
  for (;;) {
    beast::error_code ec;
    bool went_on = parser_->is_header_done() ? put_body(ec) : put_head(ec);
    if (ec) return fail(ec);
    if (parser_->is_done()) {
      if (!is_interim(parser_->status)) return Step::Done;
      parser_.emplace(body_);
    } else if (!went_on) {
      return Step::More;
    }
  }
}

// A head goes to the parser whole, once its empty line has come. Given a
// part, Beast parses no further line until it sees an empty one, so a fault
// in a head whose end never comes would be told as soon as the head came in
// one read, but only at the end of the stream when it came in several. Every
// head byte, of the interim heads too, counts against the one limit; bytes
// still to come add at least one to a head not yet ended.
bool AnswerReader::put_head(beast::error_code& ec) {
  std::string_view waiting = unparsed();
  auto end = waiting.find("\r\n\r\n", head_scanned_ - std::min<std::size_t>(3, head_scanned_));
  if (end == std::string_view::npos) {
    head_scanned_ = waiting.size();
    if (head_bytes_ + waiting.size() + 1 > max_answer_head_bytes) ec = http::error::header_limit;
    return false;
  }
  head_scanned_ = 0;
  head_bytes_ += end + 4;
  if (head_bytes_ > max_answer_head_bytes) {
    ec = http::error::header_limit;
    return false;
  }
  std::size_t used = parser_->put(net::buffer(waiting.data(), end + 4), ec);
  unparsed_.consume(used);
  return true;
}

// One step of the body per put, so that each chunk-size line and the
// trailer section are judged before Beast takes them.
bool AnswerReader::put_body(beast::error_code& ec) {
  if (parser_->chunked() && parser_->lines.over(unparsed())) {
    ec = http::error::buffer_overflow;
    return false;
  }
  std::size_t used = parser_->put(unparsed_.data(), ec);
  unparsed_.consume(used);
  if (ec == http::error::need_more) ec = {};
  return used > 0;
}

std::string_view AnswerReader::unparsed() const {
  return {static_cast<const char*>(unparsed_.data().data()), unparsed_.size()};
}

AnswerReader::Step AnswerReader::fail(beast::error_code ec) {
  error_ = ec;
  return Step::Failed;
}

}  // namespace vorn::openrpc
