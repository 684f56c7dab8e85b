#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/chunk_lines.hpp"
#include "core/limits.hpp"
#include "core/net.hpp"

namespace vorn::openrpc {

// Reads one HTTP/1.x answer from the bytes a server sends, with Beast's
// response parser. Interim 1xx heads other than 101 are skipped. The body is
// appended as it is parsed, never reserved from what a head declares. Heads
// together, and each chunk-size line and trailer section, are refused past
// max_answer_head_bytes, since Beast would buffer them whole. The outcome
// does not depend on how the bytes arrive. Errors are Beast's HTTP error
// codes.
class AnswerReader {
 public:
  enum class Step { More, Done, Failed };

  AnswerReader();
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // Where the next bytes from the socket go: never empty while reading.
  net::mutable_buffer read_space();
  // `size` bytes arrived in `read_space()`; zero means the server ended the stream.
  Step arrived(std::size_t size);

  // The final head was read (later failures are the body's).
  bool head_read() const noexcept;
  unsigned status() const noexcept;
  const beast::error_code& error() const noexcept { return error_; }
  // The body, once `arrived` said Done.
  std::string take_body() { return std::move(body_); }

 private:
  // One head and its body; the body goes to the reader's string.
  class Parser final : public http::basic_parser<false> {
   public:
    explicit Parser(std::string& body);
    unsigned status = 0;
    ChunkLines lines{max_answer_head_bytes};

   private:
    void on_request_impl(http::verb, beast::string_view, beast::string_view, int, beast::error_code&) override {}
    void on_response_impl(int code, beast::string_view, int, beast::error_code& ec) override;
    void on_field_impl(http::field, beast::string_view, beast::string_view, beast::error_code&) override {}
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
    std::size_t on_body_impl(beast::string_view data, beast::error_code&) override { return append(data); }
    void on_chunk_header_impl(std::uint64_t size, beast::string_view, beast::error_code&) override {
      lines.chunk(size);
    }
    std::size_t on_chunk_body_impl(std::uint64_t left, beast::string_view data, beast::error_code&) override {
      lines.data(left, data.size());
      return append(data);
    }
    void on_finish_impl(beast::error_code&) override {}
    std::size_t append(beast::string_view data);

    std::string& body_;
  };

  Step advance();
  // One step of the parser: false when it waits for more bytes.
  bool put_head(beast::error_code& ec);
  bool put_body(beast::error_code& ec);
  Step fail(beast::error_code ec);
  std::string_view unparsed() const;

  beast::flat_buffer unparsed_;
  std::string body_;
  // In place, a new one for each head.
  std::optional<Parser> parser_;
  std::size_t head_bytes_ = 0;    // of every head so far, the 1xx ones skipped included
  std::size_t head_scanned_ = 0;  // of the unparsed bytes, looked at for the head's end
  bool received_ = false;
  beast::error_code error_;
};

}  // namespace vorn::openrpc
