/*
 * Writes the answers the bridge gives by itself, each as one complete string in the caller's
 * buffer. The refusals and the token redirect choose a status, their own fields and a body, and
 * write_answer alone puts the head together, so framing and guard fields are the same for both.
 * The state they read is built once by make_state, including the 401 page, which is then only
 * copied.
 */
#include "bridge/answers.hpp"

#include <charconv>

#include "bridge/auth.hpp"
#include "bridge/heads.hpp"
#include "core/http_text.hpp"

namespace vorn::bridge {

namespace {

constexpr std::string_view text_plain = "content-type: text/plain; charset=utf-8\r\n";

// `fields` must be empty or whole lines that each end in CRLF, because the next field follows
// directly. The buffer is cleared first, so neither `fields` nor `body` may point into `out`.
void write_answer(std::string& out, unsigned code, std::string_view fields, std::string_view body, AnswerForm form) {
  out.clear();
  out.append(form.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, code).ptr).append(" ");
  out.append(reason_phrase(code)).append("\r\n");
  out.append(fields).append(guard_fields).append("content-length: ");
  // The length is that of the body even when head_only leaves the body out, so HEAD reports the
  // same size as GET.
  out.append(digits, std::to_chars(digits, digits + sizeof digits, body.size()).ptr).append("\r\n");
  // connection_line may give nothing; the CRLF after it is the blank line that ends the head.
  out.append(connection_line(form.version, form.keep_alive)).append("\r\n");
  if (!form.head_only) out.append(body);
}

}  // namespace

// The page shows the port but an ellipsis for the token, since it is sent to callers who have not
// proved they know it.
BridgeState make_state(std::string token, std::uint16_t port, std::string panel_socket) {
  std::string page =
      "<!doctype html>\n<html lang=\"en\">\n<meta charset=\"utf-8\">\n<title>vorn_books_bridge: open its "
      "address</title>\n"
      "<h1>Open the address the bridge printed</h1>\n"
      "<p>This bridge to the Vorn Books panel lets through only whoever started it. Open the address that "
      "<code>vorn_books_bridge</code> printed when it started, "
      "<code>http://127.0.0.1:" +
      std::to_string(port) +
      "/?token=&hellip;</code>, in this browser; scripts send "
      "<code>Authorization: Bearer</code> and the token instead.</p>\n</html>\n";
  // The values are matched to BridgeState by position and all are strings, so a changed order
  // would still compile.
  return {std::move(token), cookie_name(port), std::move(panel_socket), std::move(page)};
}

// The token goes in unescaped and judge compares it undecoded, so it must consist of characters
// that stand for themselves in a query.
std::string open_line(std::uint16_t port, std::string_view token) {
  return "Open http://127.0.0.1:" + std::to_string(port) + "/?token=" + std::string(token);
}

void write_refusal(std::string& out, Refusal refusal, const BridgeState& state, AnswerForm form) {
  switch (refusal) {
    case Refusal::bad_request: return write_answer(out, 400, text_plain, "The request's head cannot be read\n", form);
    case Refusal::unauthorized:
      return write_answer(out, 401,
                          "content-type: text/html; charset=utf-8\r\n"
                          "www-authenticate: Bearer realm=\"vorn_books_bridge\"\r\n",
                          state.unauthorized_page, form);
    case Refusal::forbidden_host:
      return write_answer(out, 403, text_plain,
                          "This bridge answers only requests whose Host is a loopback name or address\n", form);
    case Refusal::head_too_large: return write_answer(out, 431, text_plain, "The request's head is too large\n", form);
    // The joined message is a temporary that lives until write_answer returns, long enough for the
    // view of it.
    case Refusal::panel_unreachable:
      return write_answer(out, 502, text_plain,
                          "The panel does not answer on " + state.panel_socket + "; try again once it runs\n", form);
  }
}

// `location` enters the head as it is and must hold no line break. The cookie has no expiry, so
// the browser drops it with its session.
void write_token_redirect(std::string& out, std::string_view location, const BridgeState& state, AnswerForm form) {
  std::string fields = "location: " + std::string(location) + "\r\nset-cookie: " + state.cookie_name + "=" +
                       state.token + "; HttpOnly; SameSite=Strict; Path=/\r\n";
  write_answer(out, 303, fields, {}, form);
}

}  // namespace vorn::bridge
