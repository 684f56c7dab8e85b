#include "main/response.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "core/http_text.hpp"
#include "main/http_date.hpp"

namespace vorn::ui {

namespace {

void append_fields(std::string& out, const Response& response) {
  for (const auto& [name, value] : response.headers) out.append(name).append(": ").append(value).append("\r\n");
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, response.body.size()).ptr;
  out.append("content-length: ").append(digits, end).append("\r\n");
}

// What a head takes besides its fields' names and values: the status line,
// four bytes per field, content-length, the date line, the connection line.
std::size_t head_size(const Response& response) {
  std::size_t size = 256;
  for (const auto& [name, value] : response.headers) size += name.size() + value.size() + 4;
  return size;
}

// "HTTP/1.1 200 OK\r\n" less the reason: version, code, two spaces, CRLF.
constexpr std::size_t status_line_frame = 8 + 3 + 2 + 2;

// Appends one status line to `text`, which has room for it; its view.
std::string_view append_status_line(std::string& text, std::string_view version, unsigned code) {
  std::size_t start = text.size();
  text += version;
  text += ' ';
  text += static_cast<char>('0' + code / 100);
  text += static_cast<char>('0' + code / 10 % 10);
  text += static_cast<char>('0' + code % 10);
  text += ' ';
  text += reason_phrase(code);
  text += "\r\n";
  return std::string_view(text).substr(start);
}

// Every line in one string, built at start-up without fmt: the time to an
// answering socket is short enough that 2,000 formatted strings would show.
struct StatusLines {
  std::string text;
  std::array<std::string_view, 1000> v1_0;
  std::array<std::string_view, 1000> v1_1;

  StatusLines() {
    std::size_t size = 0;
    for (unsigned code = 100; code < 1000; ++code) size += 2 * (status_line_frame + reason_phrase(code).size());
    text.reserve(size);  // the views below stay valid: the text never moves
    for (unsigned code = 100; code < 1000; ++code) {
      v1_0[code] = append_status_line(text, "HTTP/1.0", code);
      v1_1[code] = append_status_line(text, "HTTP/1.1", code);
    }
  }
};

// Below this, copying the body costs less than the second system call that
// sendfile takes after the head.
constexpr std::size_t min_file_body = 4096;

}  // namespace

Response text_response(http::status status, std::string body) {
  Response response{status, {}, std::move(body)};
  response.header("content-type", "text/plain; charset=utf-8");
  return response;
}

Response body_too_large() {
  return text_response(http::status::payload_too_large, "Failed to buffer the request body: length limit exceeded");
}

BodyFile::BodyFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {}

BodyFile::~BodyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> BodyFile::append(std::string_view bytes) {
  // Whatever a failed write left lies past the end of every body.
  if (!write_at(bytes, size_)) return std::nullopt;
  size_ += bytes.size();
  return size_ - bytes.size();
}

bool BodyFile::write_at(std::string_view bytes, std::size_t at) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
  }
  return true;
}

PreparedResponse::PreparedResponse(Response response, BodyFile& bodies, DatedAnswers& dated)
    : status_(response.status) {
  append_fields(fields_, response);
  body_ = std::move(response.body);
  if (body_.size() < min_file_body) return;
  if (auto offset = bodies.append(body_)) {
    body_file_ = bodies.descriptor();
    body_offset_ = *offset;
    dated_index_ = dated.add(*this);
  }
}

std::array<net::const_buffer, 6> PreparedResponse::pieces(HttpVersion version, bool keep_alive, std::string_view date,
                                                          std::string_view body) const noexcept {
  return {net::buffer(status_line(status_, version)),        net::buffer(fields_),   net::buffer(date),
          net::buffer(connection_line(version, keep_alive)), net::buffer("\r\n", 2), net::buffer(body)};
}

std::string_view status_line(http::status status, HttpVersion version) {
  static const StatusLines lines;
  auto code = static_cast<unsigned>(status) % 1000;
  return version == HttpVersion::v1_0 ? lines.v1_0[code] : lines.v1_1[code];
}

std::string_view connection_line(HttpVersion version, bool keep_alive) {
  if (version == HttpVersion::v1_1) return keep_alive ? "" : "connection: close\r\n";
  return keep_alive ? "connection: keep-alive\r\n" : "";
}

void serialize_head(std::string& out, const Response& response, HttpVersion version, bool keep_alive) {
  out.clear();
  out.reserve(head_size(response));
  out += status_line(response.status, version);
  append_fields(out, response);
  out += current_date_line().text;
  out += connection_line(version, keep_alive);
  out += "\r\n";
}

}  // namespace vorn::ui
