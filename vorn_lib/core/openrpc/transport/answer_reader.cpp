#include "core/openrpc/transport/answer_reader.hpp"
#include "core/http_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace vorn::openrpc {

namespace {

// Most answers are a few hundred bytes: a small first buffer is cheap to
// clear and to free, and doubling reaches a large answer's size quickly.
constexpr std::size_t first_room = 2 * 1024;
constexpr std::size_t least_room = 512;
// A chunk-size line: hex digits and, rarely, an extension.
constexpr std::size_t max_chunk_line = 4 * 1024;
constexpr std::string_view crlf = "\r\n";

bool is_tchar(unsigned char c) {
  if (std::isalnum(c) && c < 0x80) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Visible characters, spaces, tabs and obs-text: no other control character.
bool is_field_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The last non-empty element of a comma-separated list, or "".
std::string_view last_element(std::string_view list) {
  while (!list.empty()) {
    auto comma = list.rfind(',');
    auto element = trim_spaces(comma == std::string_view::npos ? list : list.substr(comma + 1));
    if (!element.empty()) return element;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
  }
  return {};
}

}  // namespace

net::mutable_buffer AnswerReader::room() {
  // Unparsed bytes sit after a gap when chunks were decoded in place: close it first.
  if (parsed_ > body_size_ && data_.size() - filled_ < least_room) {
    std::memmove(data_.data() + body_size_, data_.data() + parsed_, filled_ - parsed_);
    filled_ -= parsed_ - body_size_;
    parsed_ = body_size_;
  }
  if (data_.size() - filled_ < least_room) {
    // Reading never holds more than the limits allow, so the buffer need not either.
    // The last step goes straight to the most, so that the peak is that and half of it.
    constexpr std::size_t most = max_answer_bytes + max_answer_head_bytes + least_room;
    std::size_t next = std::max(first_room, data_.size() * 2);
    data_.resize(next >= max_answer_bytes ? most : next);
  }
  return {data_.data() + filled_, data_.size() - filled_};
}

AnswerReader::Step AnswerReader::arrived(std::size_t size) {
  if (size > 0) {
    filled_ += size;
    received_ += size;
    return advance();
  }
  // The server ended the stream: only a body framed by the end is complete.
  if (state_ == State::UntilEnd) state_ = State::Done;
  if (state_ != State::Done && state_ != State::Failed) {
    fail(received_ == 0 ? http::error::end_of_stream : http::error::partial_message);
  }
  return state_ == State::Done ? Step::Done : Step::Failed;
}

std::string AnswerReader::take_body() {
  data_.resize(body_size_);
  return std::move(data_);
}

AnswerReader::Step AnswerReader::advance() {
  for (;;) {
    bool progressed = false;
    switch (state_) {
      case State::Head: progressed = step_head(); break;
      case State::Fixed:
      case State::UntilEnd:
      case State::ChunkData: progressed = step_body_bytes(); break;
      case State::ChunkSize: progressed = step_chunk_size(); break;
      case State::ChunkEnd: progressed = step_chunk_end(); break;
      case State::Trailers: progressed = step_trailers(); break;
      case State::Done: return Step::Done;
      case State::Failed: return Step::Failed;
    }
    if (!progressed) return Step::More;
  }
}

bool AnswerReader::fail(http::error code) {
  error_ = code;
  state_ = State::Failed;
  return true;
}

bool AnswerReader::step_head() {
  auto text = unparsed();
  // A head trickling in is not searched again from its start.
  auto end = text.find("\r\n\r\n", scanned_ < 3 ? 0 : scanned_ - 3);
  std::size_t size = end == std::string_view::npos ? text.size() : end + 4;
  if (head_bytes_ + size > max_answer_head_bytes) return fail(http::error::header_limit);
  scanned_ = end == std::string_view::npos ? text.size() : 0;
  if (end == std::string_view::npos) return false;
  head_bytes_ += size;
  parsed_ += size;
  if (!read_head(text.substr(0, end + 2))) return true;
  // An interim answer (100 Continue, 103 Early Hints) only precedes the real one.
  if (status_ < 200 && status_ != 101) return true;
  head_read_ = true;
  start_body();
  return true;
}

// "HTTP/1.1 200 OK\r\n" and the fields, each line ending in CRLF.
bool AnswerReader::read_head(std::string_view head) {
  has_length_ = has_coding_ = chunked_ = false;
  length_ = 0;
  auto eol = head.find(crlf);
  auto line = head.substr(0, eol);
  if (line.size() < 12 || !line.starts_with("HTTP/1.") || !std::isdigit(static_cast<unsigned char>(line[7])) ||
      line[8] != ' ') {
    return !fail(http::error::bad_version);
  }
  auto digits = line.substr(9, 3);
  bool numeric = std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!numeric || digits[0] == '0' || (line.size() > 12 && line[12] != ' ')) return !fail(http::error::bad_status);
  status_ = static_cast<unsigned>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
  if (!is_field_text(line.substr(12))) return !fail(http::error::bad_reason);
  for (head.remove_prefix(eol + 2); !head.empty(); head.remove_prefix(eol + 2)) {
    eol = head.find(crlf);
    if (!read_field(head.substr(0, eol))) return false;
  }
  return true;
}

bool AnswerReader::read_field(std::string_view line) {
  if (line.front() == ' ' || line.front() == '\t') return !fail(http::error::bad_obs_fold);
  auto colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return !fail(http::error::bad_field);
  auto name = line.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_tchar(c); })) {
    return !fail(http::error::bad_field);
  }
  auto value = trim_spaces(line.substr(colon + 1));
  if (!is_field_text(value)) return !fail(http::error::bad_value);
  if (iequals(name, "content-length")) {
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Too many digits for a size is only too long a body, refused once the head is read.
    if (ec == std::errc::result_out_of_range) length = SIZE_MAX;
    if (value.empty() || end != value.data() + value.size() || (ec != std::errc() && length != SIZE_MAX)) {
      return !fail(http::error::bad_content_length);
    }
    if (has_length_ && length != length_) return !fail(http::error::multiple_content_length);
    has_length_ = true;
    length_ = length;
  } else if (iequals(name, "transfer-encoding")) {
    has_coding_ = true;
    // Only a list that ends in chunked is chunked; any other coding runs to the end.
    if (auto last = last_element(value); !last.empty()) chunked_ = iequals(last, "chunked");
  }
  return true;
}

void AnswerReader::start_body() {
  // The body begins at the start of the buffer, where the head was.
  std::memmove(data_.data(), data_.data() + parsed_, filled_ - parsed_);
  filled_ -= parsed_;
  parsed_ = 0;
  if (status_ < 200 || status_ == 204 || status_ == 304) {
    state_ = State::Done;
  } else if (has_coding_) {
    state_ = chunked_ ? State::ChunkSize : State::UntilEnd;
  } else if (!has_length_) {
    state_ = State::UntilEnd;
  } else if (length_ > max_answer_bytes) {
    fail(http::error::body_limit);
  } else {
    remaining_ = length_;
    state_ = length_ == 0 ? State::Done : State::Fixed;
  }
}

bool AnswerReader::step_body_bytes() {
  std::size_t size = unparsed().size();
  if (state_ != State::UntilEnd) size = std::min(size, remaining_);
  if (size == 0) return false;
  if (size > max_answer_bytes - body_size_) return fail(http::error::body_limit);
  if (parsed_ != body_size_) std::memmove(data_.data() + body_size_, data_.data() + parsed_, size);
  body_size_ += size;
  parsed_ += size;
  if (state_ == State::UntilEnd) return true;
  remaining_ -= size;
  if (remaining_ == 0) state_ = state_ == State::Fixed ? State::Done : State::ChunkEnd;
  return true;
}

// "1a2b[;extension]\r\n"
bool AnswerReader::step_chunk_size() {
  auto text = unparsed();
  auto eol = text.find(crlf);
  if (eol == std::string_view::npos) return text.size() > max_chunk_line ? fail(http::error::bad_chunk) : false;
  auto line = text.substr(0, eol);
  std::size_t size = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
  if (ec == std::errc::result_out_of_range) return fail(http::error::body_limit);
  if (ec != std::errc() || end == line.data()) return fail(http::error::bad_chunk);
  auto rest = trim_spaces(line.substr(end - line.data()));
  if (!rest.empty() && rest.front() != ';') return fail(http::error::bad_chunk_extension);
  parsed_ += eol + 2;
  if (size == 0) {
    state_ = State::Trailers;
  } else if (size > max_answer_bytes - body_size_) {
    return fail(http::error::body_limit);
  } else {
    remaining_ = size;
    state_ = State::ChunkData;
  }
  return true;
}

bool AnswerReader::step_chunk_end() {
  auto text = unparsed();
  if (text.size() < 2) return false;
  if (!text.starts_with(crlf)) return fail(http::error::bad_chunk);
  parsed_ += 2;
  state_ = State::ChunkSize;
  return true;
}

// Trailer fields are read past and ignored, up to the empty line.
bool AnswerReader::step_trailers() {
  auto text = unparsed();
  auto eol = text.find(crlf);
  std::size_t size = eol == std::string_view::npos ? text.size() : eol + 2;
  if (head_bytes_ + size > max_answer_head_bytes) return fail(http::error::header_limit);
  if (eol == std::string_view::npos) return false;
  head_bytes_ += size;
  parsed_ += size;
  if (eol == 0) state_ = State::Done;
  return true;
}

}  // namespace vorn::openrpc
