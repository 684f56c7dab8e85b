#include "core/chunk_lines.hpp"

#include <algorithm>

namespace vorn {

namespace {

// A line of only zeros for its size: the last chunk, which the trailer
// section follows.
bool is_last_chunk(std::string_view line) {
  auto digits = line.substr(0, line.find_first_not_of("0123456789abcdefABCDEF"));
  return !digits.empty() && digits.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

// Beast ends a line at its first CR (which an LF must follow) and the
// trailer section at the first CRLF CRLF from the last chunk's line end; the
// lengths are counted as it finds them. Bytes still to come add at least
// the line's CRLF, or one byte to a trailer section not yet ended.
bool ChunkLines::over(std::string_view waiting) noexcept {
  if (data_left_ > 0) return false;  // the parser takes data as it comes
  if (after_data_) waiting.remove_prefix(std::min<std::size_t>(2, waiting.size()));
  if (line_end_ == std::string_view::npos) {
    line_end_ = waiting.find('\r', scanned_);
    if (line_end_ == std::string_view::npos) {
      scanned_ = waiting.size();
      return waiting.size() + 2 > limit_;
    }
    last_chunk_ = is_last_chunk(waiting.substr(0, line_end_));
    scanned_ = line_end_;
  }
  if (line_end_ + 2 > limit_) return true;
  if (!last_chunk_) return false;
  std::size_t trailer_start = std::min(line_end_ + 2, waiting.size());
  auto trailer_end = waiting.find("\r\n\r\n", scanned_);
  if (trailer_end == std::string_view::npos) {
    scanned_ = std::max(scanned_, waiting.size() - std::min<std::size_t>(3, waiting.size()));
    return waiting.size() - trailer_start + 1 > limit_;
  }
  return trailer_end + 4 - trailer_start > limit_;
}

}  // namespace vorn
