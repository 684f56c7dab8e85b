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
  beast::error_code ec;
  parser_->put_eof(ec);
  if (ec) return fail(ec);
  return Step::Done;
}

// The head is parsed on its own (Beast returns once it is whole), so that
// every head byte, of the interim heads too, counts against the one limit;
// the body then goes in as few steps as it arrives.
AnswerReader::Step AnswerReader::advance() {
  for (;;) {
    bool in_head = !parser_->is_header_done();
    beast::error_code ec;
    std::size_t used = parser_->put(unparsed_.data(), ec);
    unparsed_.consume(used);
    if (in_head) head_bytes_ += used;
    if (ec == http::error::need_more || (!ec && used == 0 && !parser_->is_done())) break;
    if (ec) return fail(ec);
    if (head_bytes_ > max_answer_head_bytes) return fail(http::error::header_limit);
    if (parser_->is_done() && !is_interim(parser_->status)) return Step::Done;
    if (parser_->is_done()) {
      parser_.emplace(body_);
    } else {
      parser_->eager(true);
    }
  }
  if (parser_->is_header_done()) {
    if (unparsed_.size() > max_answer_head_bytes) return fail(http::error::buffer_overflow);
  } else if (head_bytes_ + unparsed_.size() > max_answer_head_bytes) {
    return fail(http::error::header_limit);
  }
  return Step::More;
}

AnswerReader::Step AnswerReader::fail(beast::error_code ec) {
  error_ = ec;
  return Step::Failed;
}

}  // namespace vorn::openrpc
