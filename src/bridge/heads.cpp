/*
 * Rewrites the heads that pass through the bridge, using Beast's parser callbacks. For both
 * directions the start line comes first, then the fields are collected one by one, and the head to
 * send is completed once all of them are known. Requests get a fixed Host and lose their
 * credentials; answers get the guard fields. Neither rewritten head has its closing blank line
 * yet, so lines such as connection_line's can still be added.
 */
#include "bridge/heads.hpp"

#include <algorithm>

#include "core/http_text.hpp"
#include "core/limits.hpp"

namespace vorn::bridge {

namespace {

// Whether the Connection fields of the head name this field.
bool named_by_connection(const FieldView& field, const std::vector<FieldView>& fields) {
  // Connection may occur several times and hold a list each time, so every token of every such
  // field is compared. With `Connection: close, X-Trace`, a field `x-trace` is found whatever its
  // case.
  for (const FieldView& connection : fields) {
    if (connection.name != http::field::connection) continue;
    std::string_view tokens = connection.value;
    while (!tokens.empty()) {
      std::size_t comma = tokens.find(',');
      if (beast::iequals(trim_spaces(tokens.substr(0, comma)), field.name_text)) return true;
      tokens = comma == std::string_view::npos ? std::string_view() : tokens.substr(comma + 1);
    }
  }
  return false;
}

// The fields of this connection only, which stop at the bridge. The framing
// fields never do, whatever Connection names: the bytes relayed are framed
// by them.
bool hop_by_hop(const FieldView& field, const std::vector<FieldView>& fields) {
  // The framing fields are settled before the default branch, so a Connection field that names
  // content-length cannot remove it.
  switch (field.name) {
    case http::field::content_length:
    case http::field::transfer_encoding: return false;
    case http::field::connection:
    case http::field::keep_alive:
    case http::field::proxy_connection:
    case http::field::te:
    case http::field::upgrade: return true;
    default: return named_by_connection(field, fields);
  }
}

void append_field(std::string& out, const FieldView& field) {
  out.append(field.name_text).append(": ").append(field.value).append("\r\n");
}

// Beast gives the version as major times ten plus minor, so 10 is HTTP/1.0; any other value is
// written as 1.1.
std::string_view version_text(int version) { return version == 10 ? "HTTP/1.0" : "HTTP/1.1"; }

}  // namespace

// Only a departure from the version's default is spelled out: 1.1 stays open unless told to close,
// and 1.0 closes unless told to stay open.
std::string_view connection_line(int version, bool keep_alive) {
  if (version >= 11) return keep_alive ? "" : "connection: close\r\n";
  return keep_alive ? "connection: keep-alive\r\n" : "";
}

// Every part set here is reset, so a head object used for an earlier request brings nothing of it
// into the next.
RequestReader::RequestReader(RequestHead& head) : head_(head) {
  header_limit(static_cast<std::uint32_t>(max_request_head));
  body_limit(boost::none);  // the panel's limits apply, not the bridge's
  head_.forwarded.clear();
  head_.method = http::verb::unknown;
  head_.version = 11;  // until the request line says otherwise: a refusal of an unreadable head goes in 1.1
  head_.target.clear();
  head_.host.clear();
  head_.cookies.clear();
  head_.authorization.clear();
  head_.expect_continue = false;
  head_.fields.clear();
}

// This runs before any field is seen, so the version is already right when the Expect field is
// checked against it.
void RequestReader::on_request_impl(http::verb method, beast::string_view method_text, beast::string_view target,
                                    int version, beast::error_code&) {
  head_.method = method;
  method_text_ = method_text;
  head_.target.assign(target);
  head_.version = version;
}

void RequestReader::on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                                  beast::error_code&) {
  // Host, Cookie and Authorization return without joining `fields`: they are kept for the bridge's
  // own checks, and the panel never receives them.
  switch (name) {
    case http::field::host:
      ++host_fields_;
      head_.host.assign(value);
      return;
    case http::field::cookie:
      // A client may split its cookies over several fields; joined this way they read as one list
      // separated by semicolons.
      if (!head_.cookies.empty()) head_.cookies += "; ";
      head_.cookies.append(value);
      return;
    case http::field::authorization: head_.authorization.assign(value); return;
    case http::field::expect:
      // The wish for 100-continue is noted only from 1.1 on, but the field itself still goes into
      // `fields`.
      head_.expect_continue = head_.version >= 11 && beast::iequals(value, "100-continue");
      break;
    case http::field::content_length: has_content_length_ = true; break;
    case http::field::transfer_encoding:
      // Nothing but chunked can be meant: the panel decodes no other coding.
      ++transfer_encodings_;
      only_chunked_ = beast::iequals(trim_spaces(value), "chunked");
      break;
    default: break;
  }
  head_.fields.push_back({name, name_text, value});
}

void RequestReader::on_header_impl(beast::error_code& ec) {
  // The bridge and the panel must agree on where a body ends, so ambiguous framing is refused, not
  // resolved. `Transfer-Encoding: chunked` beside a Content-Length fails, and so do `gzip,
  // chunked` and a second Transfer-Encoding field.
  if (transfer_encodings_ > 0 && (transfer_encodings_ > 1 || !only_chunked_ || has_content_length_)) {
    ec = http::error::bad_transfer_encoding;
    return;
  }
  // HTTP/1.1 needs exactly one Host. A 1.0 request may leave it out, and `host` then stays empty.
  if (host_fields_ > 1 || (host_fields_ == 0 && head_.version >= 11)) {
    ec = http::error::bad_value;
    return;
  }
  // Writing starts only after the checks, so a refused request leaves `forwarded` empty.
  std::string& out = head_.forwarded;
  out.append(method_text_).append(" ").append(head_.target).append(" ").append(version_text(head_.version));
  out.append("\r\nhost: localhost\r\n");
  // Filtering waits until here because a Connection field can come after the field it names.
  for (const FieldView& field : head_.fields) {
    if (!hop_by_hop(field, head_.fields)) append_field(out, field);
  }
}

AnswerReader::AnswerReader(AnswerHead& head) : head_(head) {
  header_limit(static_cast<std::uint32_t>(max_answer_head_bytes));
  body_limit(boost::none);  // the answer is streamed, never held
  head_.relayed.clear();
  head_.fields.clear();
}

void AnswerReader::on_response_impl(int code, beast::string_view reason, int version, beast::error_code&) {
  head_.status = static_cast<unsigned>(code);
  // The code is split into digits, so 404 gives `4`, `0`, `4`. The space after them is written
  // even when the reason is empty, as the status line requires it.
  char digits[4] = {static_cast<char>('0' + code / 100 % 10), static_cast<char>('0' + code / 10 % 10),
                    static_cast<char>('0' + code % 10), ' '};
  head_.relayed.append(version_text(version)).append(" ").append(digits, sizeof digits);
  head_.relayed.append(reason).append("\r\n");
}

void AnswerReader::on_field_impl(http::field name, beast::string_view name_text, beast::string_view value,
                                 beast::error_code&) {
  head_.fields.push_back({name, name_text, value});
}

void AnswerReader::on_header_impl(beast::error_code&) {
  // The panel's own x-frame-options and referrer-policy are dropped, and the bridge's guard fields
  // follow after the loop.
  for (const FieldView& field : head_.fields) {
    if (field.name == http::field::x_frame_options || beast::iequals(field.name_text, "referrer-policy")) continue;
    if (!hop_by_hop(field, head_.fields)) append_field(head_.relayed, field);
  }
  head_.relayed.append(guard_fields);
}

}  // namespace vorn::bridge
