#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

// Where a chunked body stands, for the parts of it that Beast holds until
// they are whole and bounds by nothing: each chunk-size line (with its
// extensions) and the trailer section after the last one. Each is refused
// past `limit` bytes, its line ends included, however its bytes arrive.
// The parser tells it of each chunk from its chunk callbacks and must take
// one step per put (not eager), so that every line is judged before the
// parser takes it.
class ChunkLines {
 public:
  explicit ChunkLines(std::size_t limit) noexcept : limit_(limit) {}

  // A chunk-size line was parsed: `size` bytes of data follow, then a CRLF.
  void chunk(std::uint64_t size) noexcept {
    data_left_ = size;
    after_data_ = true;
    next_line();
  }
  // `taken` bytes of a chunk's data were parsed, of `left` before them.
  void data(std::uint64_t left, std::size_t taken) noexcept {
    data_left_ = left - taken;
    next_line();
  }

  // Whether `waiting`, what the parser has not yet taken of a chunked body,
  // holds more of a chunk-size line or of the trailer section than the limit.
  // Between two calls the parser took something or `waiting` only grew at
  // its end, so what was looked at once is not looked at again.
  bool over(std::string_view waiting) noexcept;

 private:
  void next_line() noexcept {
    line_end_ = std::string_view::npos;
    scanned_ = 0;
  }

  std::size_t limit_;
  std::uint64_t data_left_ = 0;
  bool after_data_ = false;                        // a CRLF that ends the data comes before the line
  std::size_t line_end_ = std::string_view::npos;  // where its CR stands, once it came
  bool last_chunk_ = false;                        // the line, once whole, is the last chunk's
  std::size_t scanned_ = 0;                        // looked at without finding the end of the line or trailer
};

}  // namespace vorn
