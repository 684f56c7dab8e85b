#pragma once

#include <array>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net.hpp"
#include "main/dated_answers.hpp"

namespace vorn::ui {

// A header field of a response. Names and values are the program's own
// constant texts, so a field holds views of them.
struct Field {
  std::string_view name;
  std::string_view value;
};

// What a handler answers: status, the headers it sets, the body. The HTTP
// layer adds date, content-length and connection. A few fields are held in
// place, so that a reply to a call allocates only its body.
struct Response {
  http::status status = http::status::ok;
  boost::container::small_vector<Field, 4> headers;
  std::string body;

  Response& header(std::string_view name, std::string_view value) {
    headers.push_back({name, value});
    return *this;
  }
};

Response text_response(http::status status, std::string body);  // text/plain; charset=utf-8

// 413, for a body over the limit whether declared or found while reading.
Response body_too_large();

// Protocol version of the request, answered in kind.
enum class HttpVersion { v1_0, v1_1 };

// One memory file holding the bodies of a router's prepared answers, for
// sendfile: the kernel then moves the bytes into the socket without copying
// them from user space. One descriptor for all of them, so that a low
// descriptor limit still leaves room for clients.
class BodyFile {
 public:
  explicit BodyFile(const char* name = "vorn-prepared-bodies");
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  int descriptor() const noexcept { return fd_; }
  // Where `bytes` now start in the file; nothing if they could not be kept.
  std::optional<std::size_t> append(std::string_view bytes);
  // Writes `bytes` at `at`, past or over what is there; false on a failure.
  bool write_at(std::string_view bytes, std::size_t at);

 private:
  int fd_;
  std::size_t size_ = 0;
};

// A response serialised once: everything but the status line's version, the
// date and the connection header is fixed bytes. A large body is also kept in
// `bodies` to be sent from there, and its hot form in `dated`.
class PreparedResponse {
 public:
  PreparedResponse(Response response, BodyFile& bodies, DatedAnswers& dated);
  PreparedResponse(const PreparedResponse&) = delete;
  PreparedResponse& operator=(const PreparedResponse&) = delete;

  http::status status() const noexcept { return status_; }
  std::string_view fields() const noexcept { return fields_; }  // each "name: value\r\n"
  std::string_view body() const noexcept { return body_; }

  // The body's place in the body file, or -1 where it is sent from memory:
  // a small body costs less to copy than the second system call.
  int body_file() const noexcept { return body_file_; }
  std::size_t body_offset() const noexcept { return body_offset_; }
  // Its index among the dated answers, if it is one.
  std::optional<std::size_t> dated_index() const noexcept { return dated_index_; }

  // The answer as it goes out, piece by piece: status line, fields, `date`
  // (a date line), connection line, blank line, then `body` (all of the body,
  // part of it or none). The connection writes these, and the dated answers
  // keep the same bytes.
  std::array<net::const_buffer, 6> pieces(HttpVersion version, bool keep_alive, std::string_view date,
                                          std::string_view body) const noexcept;

 private:
  http::status status_;
  std::string fields_;
  std::string body_;
  int body_file_ = -1;
  std::size_t body_offset_ = 0;
  std::optional<std::size_t> dated_index_;
};

// "HTTP/1.1 200 OK\r\n" for every status the server sends, per version.
std::string_view status_line(http::status status, HttpVersion version);

// The "connection: ...\r\n" line the answer needs, given what the request asked
// for, or nothing where the version's default already says it.
std::string_view connection_line(HttpVersion version, bool keep_alive);

// Writes the whole head of a one-off response (status line to the blank line)
// into `out`, reusing its capacity.
void serialize_head(std::string& out, const Response& response, HttpVersion version, bool keep_alive);

}  // namespace vorn::ui
