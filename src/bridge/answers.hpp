#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/net.hpp"

namespace vorn::bridge {

// What every connection of one bridge shares, fixed at start-up.
struct BridgeState {
  std::string token;
  std::string cookie_name;
  std::string panel_socket;
  std::string unauthorized_page;  // names the address the bridge printed
};

BridgeState make_state(std::string token, std::uint16_t port, std::string panel_socket);

// "Open http://127.0.0.1:PORT/?token=TOKEN", the line the bridge prints.
std::string open_line(std::uint16_t port, std::string_view token);

// The answers the bridge gives itself. Each carries the guard fields, like
// every answer the bridge relays.
enum class Refusal {
  bad_request,        // 400: a head that cannot be read
  unauthorized,       // 401: no token, or a wrong one; the page says where to start
  forbidden_host,     // 403: a Host that is not a loopback name or address
  head_too_large,     // 431
  panel_unreachable,  // 502: the panel's socket takes no connection, or the panel left mid-answer
};

// How an answer of the bridge's goes out: in the request's version (10 or
// 11), keeping the connection or ending it, without a body for HEAD.
struct AnswerForm {
  int version = 11;
  bool keep_alive = true;
  bool head_only = false;
};

// The whole answer, head and body, written into `out` (its room kept).
void write_refusal(std::string& out, Refusal refusal, const BridgeState& state, AnswerForm form);

// 303 See Other to `location`, setting the cookie that carries the token:
// HttpOnly (no script reads it), SameSite=Strict (no other site's page or
// frame sends it) and Path=/.
void write_token_redirect(std::string& out, std::string_view location, const BridgeState& state, AnswerForm form);

}  // namespace vorn::bridge
